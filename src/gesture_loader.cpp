/*
 * Matches gesture names to sections of the loaded definitions and brings the model up to date in
 * two passes. The first creates the modules the model lacks and holds them locally; the second
 * moves them into the model and adds the gestures. Definitions are read once, at construction. A
 * name found in no section is passed over silently, so callers can ask defines about it.
 */
#include "gesture_loader.hpp"

#include "body_module/body_module.hpp"
#include "core/errors.hpp"
#include "hand_module/hand_module.hpp"
#include "speech_module/speech_module.hpp"

namespace velquin {

const ModuleKinds& module_kinds() {
    static const ModuleKinds kinds{
        {"hand", &HandModule::kind()}, {"body", &BodyModule::kind()}, {"speech", &SpeechModule::kind()}};
    return kinds;
}

GestureLoader::GestureLoader() : GestureLoader(module_kinds()) {}

GestureLoader::GestureLoader(ModuleKinds modules)
    : _gestures(GestureEditor().get_all_data()), _modules(std::move(modules)) {}

void GestureLoader::add_gestures_to_model(Model& model, const NameSet& gesture_names) {
    unavailable.clear();
    last_added.clear();
    // Every module that is missing is made first, so a kind that cannot be made refuses the
    // call before the model holds anything of it.
    std::map<std::string, ModulePtr> made;
    std::map<std::string, std::string> failed_sections;
    for (const auto& gesture_name : gesture_names) {
        for (const auto& [section, gestures] : _gestures) {
            if (gestures.find(gesture_name) == gestures.end()) continue;
            // A section is tried once per call, so several speech gestures do not repeat a failed
            // start; a later call tries again.
            if (model.get_module_names().contains(section) || made.count(section) || failed_sections.count(section))
                continue;
            auto kind = _modules.find(section);
            if (kind == _modules.end()) throw KeyError(section);
            try {
                made[section] = (*kind->second)();
            } catch (const std::exception& e) {
                // Only speech may be missing; rethrowing here leaves the model untouched, since
                // nothing has been moved into it yet.
                if (section != "speech") throw;
                failed_sections[section] = e.what();
            }
        }
    }
    for (const auto& gesture_name : gesture_names) {
        for (const auto& [section, gestures] : _gestures) {
            auto definition = gestures.find(gesture_name);
            if (definition == gestures.end()) continue;
            if (auto failed = failed_sections.find(section); failed != failed_sections.end()) {
                unavailable[gesture_name] = failed->second;
                continue;
            }
            // The first gesture of a section moves the module out of made; later ones find it in
            // the model and never reach the emptied entry.
            if (!model.get_module_names().contains(section)) model.add_module(section, std::move(made.at(section)));
            // Must be read before add_gesture, after which the name could no longer be told apart
            // as new.
            const bool known = model.gesture_to_module().count(gesture_name) > 0;
            model.add_gesture(section, gesture_name, definition->second);
            if (!known) last_added.push_back(gesture_name);
        }
    }
}

bool GestureLoader::defines(const std::string& gesture_name) const {
    for (const auto& [section, gestures] : _gestures)
        if (gestures.find(gesture_name) != gestures.end()) return true;
    return false;
}

}  // namespace velquin
