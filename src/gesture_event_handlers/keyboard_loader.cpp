/*
 * Fills a keyboard's settings once, at construction, from two sources: the shared configuration
 * gives timing, key defaults and landmarks, and the in-air keyboard editor gives keys and layouts.
 * The configuration is read first, and an exception from either stage leaves no loader behind.
 * Layouts, holdable names and keys are checked for their outer shape only, so the entries inside a
 * layout or key reach later code untested.
 */
#include "gesture_event_handlers/keyboard_loader.hpp"

#include "core/errors.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"

namespace velquin {

KeyboardLoader::KeyboardLoader() {
    load_from_config();
    load_fron_in_air_keyboard();
}

void KeyboardLoader::load_from_config() {
    const ConfigReader& config = shared_config();
    single_tap_min = config.number("events/keyboard/single_tap_min_bound");
    single_tap_max = config.number("events/keyboard/single_tap_max_bound");
    hold_min_duration = config.number("events/keyboard/hold_press_min_duration");
    default_key_font_size = config.number("events/keyboard/default_key_font_size");
    default_key_width = config.integer("events/keyboard/default_key_width");
    default_key_height = config.integer("events/keyboard/default_key_height");
    default_key_bg_colour = config.integers("events/keyboard/default_key_bg_colour");
    gesture_type = "_" + config.text("events/keyboard/gesture_type");
    landmarks = config.texts("events/keyboard/landmarks");
}

void KeyboardLoader::load_fron_in_air_keyboard() {
    InAirKeyboardEditor editor;
    const Value& layouts = editor.get_data("layouts");
    if (!layouts.is_object()) throw TypeError({"layouts must be a map of layouts, not", layouts.dump()});
    keyboard_layouts = layouts;
    const Value& holdable = editor.get_data("holdable_special_keys");
    if (!holdable.is_array())
        throw TypeError({"holdable_special_keys must be a list of key names, not", holdable.dump()});
    // Cleared first, so a repeated load replaces the names instead of adding to them. Entries that
    // are not strings are skipped without an error.
    holdable_special_keys.clear();
    for (const auto& name : holdable)
        if (name.is_string()) holdable_special_keys.insert(name.get<std::string>());
    // This test must come before begin().value(), because an empty map has no first element to
    // read.
    if (keyboard_layouts.empty()) throw ValueError("in_air_keyboard.json has no layout to show first");
    current_keyboard_layout = keyboard_layouts.begin().value();
    all_keys = editor.get_data("keys");
    if (!all_keys.is_object()) throw TypeError({"keys must be a map of keys, not", all_keys.dump()});
}

}  // namespace velquin
