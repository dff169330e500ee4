#include "tools/json_editors/in_air_keyboard_editor.hpp"

namespace velquin {

InAirKeyboardEditor::InAirKeyboardEditor() : JSONEditor("in_air_keyboard.json") {}

}  // namespace velquin
