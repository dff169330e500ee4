/*
 * Binds the base editor to in_air_keyboard.json and its document check, without list conversion.
 */
#include "tools/json_editors/in_air_keyboard_editor.hpp"

#include "tools/json_editors/document_checks.hpp"

namespace velquin {

InAirKeyboardEditor::InAirKeyboardEditor()
    : JSONEditor("in_air_keyboard.json", "", &document_checks::in_air_keyboard) {}

}  // namespace velquin
