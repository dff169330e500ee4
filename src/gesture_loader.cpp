#include "gesture_loader.hpp"

#include "core/errors.hpp"
#include "hand_module/hand_module.hpp"
#include "speech_module/speech_module.hpp"

namespace velquin {

const ModuleKinds& module_kinds() {
    static const ModuleKinds kinds{{"hand", &HandModule::kind()}, {"speech", &SpeechModule::kind()}};
    return kinds;
}

GestureLoader::GestureLoader() : GestureLoader(module_kinds()) {}

GestureLoader::GestureLoader(ModuleKinds modules)
    : _gestures(GestureEditor().get_all_data()), _modules(std::move(modules)) {}

void GestureLoader::add_gestures_to_model(Model& model, const NameSet& gesture_names) {
    for (const auto& gesture_name : gesture_names) {
        for (const auto& [section, gestures] : _gestures) {
            auto definition = gestures.find(gesture_name);
            if (definition == gestures.end()) continue;
            if (!model.get_module_names().contains(section)) {
                auto kind = _modules.find(section);
                if (kind == _modules.end()) throw KeyError(section);
                model.add_module(section, (*kind->second)());
            }
            model.add_gesture(section, gesture_name, definition->second);
        }
    }
}

bool GestureLoader::defines(const std::string& gesture_name) const {
    for (const auto& [section, gestures] : _gestures)
        if (gestures.find(gesture_name) != gestures.end()) return true;
    return false;
}

}  // namespace velquin
