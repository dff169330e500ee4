/*
 * Holds the limits of the settings as one compile-time table and looks a row up by file and slash
 * path. A lookup scans the rows in order and compares paths name by name, so a pattern row covers
 * every entry of a list or map. Nothing here checks or clamps a value: callers get the row and
 * apply its min and max themselves.
 */
#include "core/setting_limits.hpp"

#include <array>

namespace velquin::limits {
namespace {

// Compared for exact equality with the `file` a caller passes, so a name with a directory in front
// finds no row.
constexpr std::string_view CONFIG = "config.json";
constexpr std::string_view KEYBOARD = "in_air_keyboard.json";

// The array's size is deduced, so a row can be added without touching a count. The first matching
// row wins, so a row for one particular name would have to stand before a "*" row that also covers
// it.
constexpr std::array BOUNDS{
    SettingBound{CONFIG, "general/camera/camera_nr", 0, OPEN},
    SettingBound{CONFIG, "general/camera/camera_w", 1, CAMERA_SIZE},
    SettingBound{CONFIG, "general/camera/camera_h", 1, CAMERA_SIZE},
    SettingBound{CONFIG, "modules/hand/gestures_max_pos_queue", 1, OPEN},
    SettingBound{CONFIG, "modules/hand/min_detection_confidence", 0, 1},
    SettingBound{CONFIG, "modules/hand/min_tracking_confidence", 0, 1},
    SettingBound{CONFIG, "modules/hand/max_num_hands", 1, HANDS},
    SettingBound{CONFIG, "modules/body/gestures_max_pos_queue", 1, OPEN},
    SettingBound{CONFIG, "modules/body/ankle_visibility_threshold", 0, 1},
    SettingBound{CONFIG, "modules/body/min_confidence_threshold", 0, 10},
    SettingBound{CONFIG, "modules/body/extremity_circle_radius", 1, OPEN},
    SettingBound{CONFIG, "body_gestures/extremity_triggers/*/coordinates", -PIXEL, PIXEL},
    SettingBound{CONFIG, "body_gestures/exercises/*/*/count_to_activate", 1, OPEN},
    SettingBound{CONFIG, "handlers/aoi/spacing_levels", 0, 1},
    SettingBound{CONFIG, "handlers/mouse/smoothing", 1, OPEN},
    SettingBound{CONFIG, "handlers/zoom/smoothing", 1, OPEN},
    SettingBound{CONFIG, "handlers/zoom/speed", -WHEEL_SPEED, WHEEL_SPEED},
    SettingBound{CONFIG, "handlers/scroll/speed", -WHEEL_SPEED, WHEEL_SPEED},
    SettingBound{CONFIG, "handlers/touch/radius", 1, PIXEL},
    SettingBound{CONFIG, "handlers/touch/smoothing", 1, OPEN},
    SettingBound{CONFIG, "events/exercise_events/exercise_release_interval", 0, OPEN},
    SettingBound{CONFIG, "events/exercise_events/hold_key_down_interval", 0, OPEN},
    SettingBound{CONFIG, "events/hand_depth_click/max_duration", 0, OPEN},
    SettingBound{CONFIG, "events/keyboard/single_tap_min_bound", 0, OPEN},
    SettingBound{CONFIG, "events/keyboard/single_tap_max_bound", 0, OPEN},
    SettingBound{CONFIG, "events/keyboard/hold_press_min_duration", 0, OPEN},
    SettingBound{CONFIG, "events/keyboard/default_key_font_size", 0, FONT_SCALE},
    SettingBound{CONFIG, "events/keyboard/default_key_width", 1, PIXEL},
    SettingBound{CONFIG, "events/keyboard/default_key_height", 1, PIXEL},
    SettingBound{CONFIG, "events/keyboard/default_key_bg_colour", 0, 255},
    SettingBound{CONFIG, "events/keyboard/default_transparency", 0, 1},
    SettingBound{CONFIG, "events/mouth_events/trigger_count", 1, OPEN},
    SettingBound{CONFIG, "events/nose_tracking/nose_box_percentage_size", 0, 1},
    SettingBound{CONFIG, "events/nose_tracking/nose_box_centre_X", 0, 1},
    SettingBound{CONFIG, "events/nose_tracking/nose_box_centre_Y", 0, 1},
    SettingBound{CONFIG, "events/nose_scroll/frames_for_switch", 1, OPEN},
    SettingBound{KEYBOARD, "keys/*/x", -PIXEL, PIXEL},
    SettingBound{KEYBOARD, "keys/*/y", -PIXEL, PIXEL},
    SettingBound{KEYBOARD, "keys/*/width", 1, PIXEL},
    SettingBound{KEYBOARD, "keys/*/height", 1, PIXEL},
    SettingBound{KEYBOARD, "keys/*/font_size", 0, FONT_SCALE},
};

// Whether `path` has as many names as `pattern`, each equal or standing for "*".
bool matches(std::string_view pattern, std::string_view path) {
    while (true) {
        const auto p = pattern.find('/'), q = path.find('/');
        // On the last name find() gives npos, and substr(0, npos) takes all that is left, so the
        // last name needs no case of its own.
        const std::string_view want = pattern.substr(0, p), name = path.substr(0, q);
        if (want != "*" && want != name) return false;
        if (p == std::string_view::npos || q == std::string_view::npos) return p == q;
        pattern.remove_prefix(p + 1);
        path.remove_prefix(q + 1);
    }
}

}  // namespace

// A view of the static table, not a copy, so it stays valid for the whole run.
const std::span<const SettingBound> setting_bounds() { return BOUNDS; }

// The pointer leads into the static table, so callers may keep it and must not free it.
const SettingBound* setting_bound(std::string_view file, std::string_view path) {
    for (const auto& bound : BOUNDS)
        if (bound.file == file && matches(bound.path, path)) return &bound;
    // Null means the table sets no limit for this setting, so callers test for it before reading
    // min or max.
    return nullptr;
}

}  // namespace velquin::limits
