#pragma once
// Reads what shapes an in-air keyboard: timing, key defaults and fingers from the
// events/keyboard section of the shared configuration, keys and layouts from
// in_air_keyboard.json. Filled once, when its keyboard is made.
#include <set>
#include <string>
#include <vector>

#include "core/value.hpp"

namespace velquin {

class KeyboardLoader {
public:
    // load_from_config(), then load_fron_in_air_keyboard(); every failure propagates.
    KeyboardLoader();

    void load_from_config();
    void load_fron_in_air_keyboard();

    double single_tap_min = 0;
    double single_tap_max = 0;
    double hold_min_duration = 0;
    // The key defaults are taken as configured, without a type test.
    Value default_key_font_size;
    Value default_key_width;
    Value default_key_height;
    Value default_key_bg_colour;
    // "_" followed by events/keyboard/gesture_type.
    std::string gesture_type;
    std::vector<std::string> landmarks;
    // layout name -> list of key names, in file order
    Value keyboard_layouts;
    std::set<std::string> holdable_special_keys;
    // The key names of the current layout (not its name).
    Value current_keyboard_layout;
    // key name -> key details
    Value all_keys;
};

}  // namespace velquin
