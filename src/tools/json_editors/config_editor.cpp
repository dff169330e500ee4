#include "tools/json_editors/config_editor.hpp"

#include "core/errors.hpp"

namespace velquin {

ConfigEditor::ConfigEditor() : JSONEditor("config.json", true) {}

std::vector<std::string> ConfigEditor::get_activated_gesture_names(const std::string&) { return {}; }

ActivatedGestures ConfigEditor::get_activated_gestures(const std::string&) { return {}; }

}  // namespace velquin
