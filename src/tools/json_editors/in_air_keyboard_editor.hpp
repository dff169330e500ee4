#pragma once
#include "tools/json_editors/json_editor.hpp"

namespace velquin {

// Editor of in_air_keyboard.json; arrays stay arrays in file order.
class InAirKeyboardEditor : public JSONEditor {
public:
    InAirKeyboardEditor();
};

}  // namespace velquin
