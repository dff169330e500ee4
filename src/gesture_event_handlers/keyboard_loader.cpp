#include "gesture_event_handlers/keyboard_loader.hpp"

#include "core/errors.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"

namespace velquin {

namespace {

double number_at(const Config& config, const std::string& path) {
    Value v = config.get_data(path);
    if (!v.is_number()) throw TypeError({std::string(path) + " must be a number, not:", v.dump()});
    return v.get<double>();
}

}  // namespace

KeyboardLoader::KeyboardLoader() {
    load_from_config();
    load_fron_in_air_keyboard();
}

void KeyboardLoader::load_from_config() {
    const auto& config = Config::instance();
    single_tap_min = number_at(config, "events/keyboard/single_tap_min_bound");
    single_tap_max = number_at(config, "events/keyboard/single_tap_max_bound");
    hold_min_duration = number_at(config, "events/keyboard/hold_press_min_duration");
    default_key_font_size = config.get_data("events/keyboard/default_key_font_size");
    default_key_width = config.get_data("events/keyboard/default_key_width");
    default_key_height = config.get_data("events/keyboard/default_key_height");
    default_key_bg_colour = config.get_data("events/keyboard/default_key_bg_colour");
    const Value type = config.get_data("events/keyboard/gesture_type");
    if (!type.is_string()) throw TypeError({"events/keyboard/gesture_type must be a text, not", type.dump()});
    gesture_type = "_" + type.get<std::string>();
    const Value fingers = config.get_data("events/keyboard/landmarks");
    if (!fingers.is_array()) throw TypeError({"events/keyboard/landmarks must be a list, not", fingers.dump()});
    landmarks.clear();
    for (const auto& finger : fingers) {
        if (!finger.is_string()) throw TypeError({"events/keyboard/landmarks must hold texts, not", finger.dump()});
        landmarks.push_back(finger.get<std::string>());
    }
}

void KeyboardLoader::load_fron_in_air_keyboard() {
    InAirKeyboardEditor editor;
    const Value& layouts = editor.get_data("layouts");
    if (!layouts.is_object()) throw TypeError({"layouts must be a map of layouts, not", layouts.dump()});
    keyboard_layouts = layouts;
    const Value& holdable = editor.get_data("holdable_special_keys");
    if (!holdable.is_array())
        throw TypeError({"holdable_special_keys must be a list of key names, not", holdable.dump()});
    holdable_special_keys.clear();
    for (const auto& name : holdable)
        if (name.is_string()) holdable_special_keys.insert(name.get<std::string>());
    if (keyboard_layouts.empty()) throw ValueError("in_air_keyboard.json has no layout to show first");
    current_keyboard_layout = keyboard_layouts.begin().value();
    all_keys = editor.get_data("keys");
    if (!all_keys.is_object()) throw TypeError({"keys must be a map of keys, not", all_keys.dump()});
}

}  // namespace velquin
