/*
 * Walks through the settings section by section and drops most of the values it reads: the calls
 * matter for the errors they raise. Fixed settings are asked for by their full slash path, while
 * maps with freely chosen names are listed first with names_in and then checked member by member.
 * The functions that return a value, such as body_mode and game_key, hold rules that go beyond the
 * type of a setting, and the section checks call them too. No state is kept between calls, but
 * modules() already looks into tables that body_gestures() checks in full afterwards.
 */
#include "tools/config_checks.hpp"

#include <algorithm>

#include "platform/keys.hpp"

namespace velquin::config_checks {
namespace {

const std::string kTriggers = "body_gestures/extremity_triggers";
const std::string kExercises = "body_gestures/exercises";

// The names of a map's members; each becomes part of slash paths, so none may hold a "/".
std::vector<std::string> names_in(const ConfigReader& config, const std::string& path) {
    std::vector<std::string> names;
    const Value map = config.map(path);
    for (const auto& [name, value] : map.items()) {
        // A member "a/b" of "p" would give the path "p/a/b", which reads as member "b" of "p/a",
        // so later checks would look in the wrong place.
        if (name.find('/') != std::string::npos) config.refuse(path, "a map whose names hold no \"/\"");
        names.push_back(name);
    }
    return names;
}

// "key" of a trigger or exercise record: any text, and a game key where the action sends one.
void action_and_key(const ConfigReader& config, const std::string& record) {
    // The choice is checked first because it decides how strictly the key is read.
    const std::string action = config.choice(record + "/action", BODY_ACTIONS);
    // With "left_click" the record must still hold a text under "key", but a word that is no game
    // key passes; with "key_down" the same word is refused.
    if (action == "key_press" || action == "key_down") game_key(config, record + "/key");
    else config.text(record + "/key");
}

// A map of gesture names (among `gestures`) to game keys.
void gesture_keys(const ConfigReader& config, const std::string& path, const std::vector<std::string>& gestures) {
    // Only the names present are checked, so a gesture may be left out of the map; an unknown one
    // is refused, as it would match no gesture.
    for (const auto& name : names_in(config, path)) {
        if (std::find(gestures.begin(), gestures.end(), name) == gestures.end()) {
            std::string kind = "a map of the gestures";
            // Joins the permitted names for the message, a space before the first and a comma
            // before the others: "a map of the gestures start_key_extremity, quit_key_extremity to
            // key names".
            for (const auto& g : gestures) kind += (g == gestures.front() ? " " : ", ") + g;
            config.refuse(path, kind + " to key names");
        }
        game_key(config, path + "/" + name);
    }
}

}  // namespace

std::string speech_model_folder(const ConfigReader& config) {
    return config.folder_name("modules/speech/language", "data/ml_models/speech");
}

std::string body_mode(const ConfigReader& config) {
    // Any mode with a table of exercises of its own: the pose samples of any other than
    // "equipment" are the no-equipment ones. A path into a table names no mode.
    const std::string path = "modules/body/mode";
    const std::string mode = config.text(path);
    const auto modes = names_in(config, kExercises);
    // Compared with whole member names instead of being looked up as a path:
    // "no_equipment/walking" would lead to an existing record, yet it equals no name in the list.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
        std::string kind = "the name of a table of " + kExercises + ":";
        for (const auto& m : modes) kind += (m == modes.front() ? " " : ", ") + m;
        config.refuse(path, kind);
    }
    // The search above proves only that the name exists; this also requires a map under it.
    config.map(kExercises + "/" + mode);
    return mode;
}

std::vector<double> spacing_levels(const ConfigReader& config) {
    // Each level is the share of the image the area spans: an empty area maps nothing.
    const std::string spacing = "handlers/aoi/spacing_levels";
    const auto levels = config.numbers(spacing);
    // An exact comparison is enough, because a 0 or 0.0 in the file is exactly zero. One zero
    // among good levels refuses the whole list.
    if (levels.empty() || std::find(levels.begin(), levels.end(), 0.0) != levels.end())
        config.refuse(spacing, "a list of at least one number above 0 and at most 1");
    return levels;
}

std::string game_key(const ConfigReader& config, const std::string& path) {
    std::string key = config.text(path);
    // The lookup serves only as a yes or no here; the caller gets the key's text as the reader
    // returned it.
    if (!platform::scan_code_key(key)) config.refuse(path, "a key name of the game keys");
    return key;
}

void general(const ConfigReader& config) {
    config.integer("general/camera/camera_nr");
    config.integer("general/camera/camera_w");
    config.integer("general/camera/camera_h");
    config.text("general/view/window_name");
    // Read for its truth: any value will do.
    config.value("general/view/show_mode_name");
}

void modules(const ConfigReader& config) {
    config.choice("modules/hand/dom_hand", HANDS);
    config.optional_integer("modules/hand/gestures_max_pos_queue");
    config.number("modules/hand/min_detection_confidence");
    config.number("modules/hand/min_tracking_confidence");
    config.integer("modules/hand/max_num_hands");
    config.number("modules/hand/position_pinch_sensitivity");
    config.number("modules/hand/position_scissor_sensitivity");
    config.number("modules/hand/position_threshold_distance");

    config.optional_integer("modules/body/gestures_max_pos_queue");
    config.number("modules/body/ankle_visibility_threshold");
    config.number("modules/body/min_confidence_threshold");
    config.integer("modules/body/extremity_circle_radius");
    // Depends on body_gestures/exercises, which is checked in full only later, so a table name
    // with a "/" in it is refused here first.
    body_mode(config);
    const std::string selected = "modules/body/calibrate_triggers/selected_triggers_to_calibrate";
    // Fetched once for the whole loop. Each selected name must be a member of this map:
    // "left_walking" passes only while a trigger of that name exists.
    const Value triggers = config.map(kTriggers);
    for (const auto& name : config.texts(selected))
        if (!triggers.contains(name)) config.refuse(selected, "a list of names of " + kTriggers);

    speech_model_folder(config);
}

void body_gestures(const ConfigReader& config) {
    // The start-up dialog writes these four.
    for (const char* walking : {"left_walking", "right_walking", "up_walking", "down_walking"})
        config.map(kTriggers + "/" + walking);
    // Covers the four walking triggers again together with any others in the map, so an added
    // trigger is held to the same rules without a change here.
    for (const auto& name : names_in(config, kTriggers)) {
        const std::string trigger = kTriggers + "/" + name;
        // Asked for first, so a record that is not a map is reported under its own path and not
        // under that of its landmark.
        config.map(trigger);
        config.choice(trigger + "/landmark", EXTREMITY_LANDMARKS);
        config.pixel_position(trigger + "/coordinates");
        config.boolean(trigger + "/activated");
        action_and_key(config, trigger);
    }

    // Both tables are required whichever mode is chosen, even when body_mode names a third one.
    for (const auto& mode : BODY_MODES) config.map(kExercises + "/" + mode);
    // Named outright because the loop below checks only the exercises that are there and would not
    // notice a missing "walking".
    config.integer(kExercises + "/no_equipment/walking/count_to_activate");
    for (const auto& mode : names_in(config, kExercises)) {
        // Three levels of names are joined here: mode, exercise and state. For a state "up" of
        // walking the last path is
        // "body_gestures/exercises/no_equipment/walking/states/up/activated".
        for (const auto& name : names_in(config, kExercises + "/" + mode)) {
            const std::string exercise = kExercises + "/" + mode + "/" + name;
            config.map(exercise);
            config.boolean(exercise + "/activated");
            action_and_key(config, exercise);
            config.integer(exercise + "/count_to_activate");
            // The "states" map itself is required for each exercise, but it decides how many
            // states there are and what they are called.
            for (const auto& state : names_in(config, exercise + "/states")) {
                config.map(exercise + "/states/" + state);
                config.boolean(exercise + "/states/" + state + "/activated");
            }
        }
    }
}

void handlers(const ConfigReader& config) {
    // The levels are returned for other callers; here only the refusal counts.
    spacing_levels(config);
    config.integer("handlers/mouse/smoothing");
    config.integer("handlers/zoom/smoothing");
    config.number("handlers/zoom/speed");
    config.number("handlers/scroll/speed");
    config.integer("handlers/touch/radius");
    config.integer("handlers/touch/smoothing");
    config.boolean("handlers/eye_mode_switch/enable");
    config.number("handlers/pen/max_depth");
    config.number("handlers/pen/min_depth");
    config.number("handlers/pen/depth_range");
    config.boolean("handlers/pen/pressure_enabled");
}

void events(const ConfigReader& config) {
    config.integer("events/click_press/frames_for_press");
    config.number("events/exercise_events/exercise_release_interval");
    config.number("events/exercise_events/hold_key_down_interval");
    for (const char* key : {"up_key", "left_key", "right_key"})
        game_key(config, std::string("events/extremity_walking/") + key);
    gesture_keys(config, "events/gaming_extremity_walking/walking_extremities",
                 {"left_walking_extremity", "right_walking_extremity", "up_walking_extremity",
                  "down_walking_extremity"});
    gesture_keys(config, "events/gaming_extremity_walking/button_extremities",
                 {"start_key_extremity", "quit_key_extremity"});
    config.number("events/hand_depth_click/max_duration");
    config.number("events/hand_depth_click/min_distance");
    // Counts of frames that are compared with a count that starts at 1: 0 or less never fires.
    config.integer("events/idle_state_change/frames_for_switch");

    const std::string fingers = "events/keyboard/landmarks";
    // Every entry is compared with the whole finger name, so "index" passes and "index_finger"
    // does not.
    for (const auto& finger : config.texts(fingers))
        if (std::find(FINGERS.begin(), FINGERS.end(), finger) == FINGERS.end())
            config.refuse(fingers, "a list of fingers among thumb, index, middle, ring and pinky");
    config.text("events/keyboard/gesture_type");
    config.number("events/keyboard/single_tap_min_bound");
    config.number("events/keyboard/single_tap_max_bound");
    config.number("events/keyboard/hold_press_min_duration");
    config.number("events/keyboard/default_key_font_size");
    config.integer("events/keyboard/default_key_width");
    config.integer("events/keyboard/default_key_height");
    const std::string colour = "events/keyboard/default_key_bg_colour";
    // The reader checks the numbers themselves; the count is tested here, so a list of two or four
    // is refused.
    if (config.integers(colour).size() != 3)
        config.refuse(colour, "three whole numbers from 0 to 255 (blue, green, red)");
    config.number("events/keyboard/default_transparency");

    config.integer("events/mouth_events/frames_for_press");
    config.integer("events/mouth_events/trigger_count");
    config.number("events/nose_tracking/scaling_factor");
    config.number("events/nose_tracking/nose_box_percentage_size");
    config.number("events/nose_tracking/nose_box_centre_X");
    config.number("events/nose_tracking/nose_box_centre_Y");
    config.integer("events/nose_scroll/frames_for_switch");
    config.number("events/nose_scroll/change_direction");
    // Fewer than two frames count as two.
    config.integer("events/zoom/frames_for_switch");
    // Needed only by a hand zoom event, which tells when its mode is switched in.
    if (config.has("events/zoom/movement_threshold")) config.number("events/zoom/movement_threshold");
    const std::string levels = "events/palm_height_change/levels";
    const auto heights = config.numbers(levels);
    // Equal neighbours count as ascending: 0.2, 0.2, 0.5 passes, while 0.5, 0.2 is refused. A list
    // of one level is in order by itself.
    if (!std::is_sorted(heights.begin(), heights.end())) config.refuse(levels, "a list of numbers in ascending order");
    config.integer("events/palm_height_change/frames_for_switch");
    config.number("events/scroll/index_middle_distance_threshold");
    config.number("events/scroll/movement_threshold");
    config.integer("events/scroll/frames_for_switch");
}

void check_all(const ConfigReader& config) {
    // An error leaves the whole walk at once, so a file with two bad settings shows the second
    // only after the first is put right.
    general(config);
    modules(config);
    body_gestures(config);
    handlers(config);
    events(config);
}

}  // namespace velquin::config_checks
