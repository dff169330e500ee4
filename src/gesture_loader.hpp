#pragma once
// Puts the gestures that new events watch into the model, with the tracking modules they need.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model.hpp"
#include "core/module.hpp"
#include "core/primitive.hpp"
#include "tools/json_editors/gesture_editor.hpp"

namespace velquin {

// Section name of gestures.json -> the module kind that recognises its gestures.
using ModuleKinds = nlohmann::ordered_map<std::string, ModuleKind*>;

// The module kinds this program has, by module name.
const ModuleKinds& module_kinds();

class GestureLoader {
public:
    // Reads gestures.json whole.
    GestureLoader();
    // For tests: another kind table.
    explicit GestureLoader(ModuleKinds modules);

    // Defines every named gesture in the model under the first section that holds it, creating
    // the section's module when the model has none. A gesture found only in a section without a
    // module kind is a KeyError naming the section. When the speech module cannot be made (no
    // microphone, no speech model) its gestures are left out and noted in `unavailable`; any
    // other failure reaches the caller; a module that cannot be made refuses before the model
    // is changed.
    void add_gestures_to_model(Model& model, const NameSet& gesture_names);

    // Gestures the last add_gestures_to_model left out -> why their module could not be made.
    std::map<std::string, std::string> unavailable;
    // Gestures the last add_gestures_to_model defined in the model, which it had not defined.
    std::vector<std::string> last_added;

    // Whether any section of the file defines the gesture.
    bool defines(const std::string& gesture_name) const;

    GestureSections _gestures;
    ModuleKinds _modules;
};

}  // namespace velquin
