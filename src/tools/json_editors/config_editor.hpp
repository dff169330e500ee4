#pragma once
#include <string>
#include <vector>

#include "tools/json_editors/json_editor.hpp"

namespace velquin {

// Trigger or state name -> the document's own record (never a copy).
using ActivatedGestures = nlohmann::ordered_map<std::string, Value*>;

// Editor of config.json.
class ConfigEditor : public JSONEditor {
public:
    ConfigEditor();

    // "extremity_triggers": the activated triggers; anything else: the activated states of the
    // activated exercises of the current body mode ("modules/body/mode"). In document order.
    std::vector<std::string> get_activated_gesture_names(const std::string& gesture_type);
    ActivatedGestures get_activated_gestures(const std::string& gesture_type);
};

}  // namespace velquin
