// The data folder that comes with the program loads in every editor and holds every
// configuration key with a value of its type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "temp_data_dir.hpp"

namespace velquin {
namespace {

using Check = std::function<bool(const Value&)>;

// A count written as 5.0 is a float to the reader and fails here, while number below takes both
// kinds.
const Check integer = [](const Value& v) { return v.is_number_integer(); };
const Check number = [](const Value& v) { return v.is_number(); };
// The kind is tested first, so a string or null is turned down before it is converted to double.
// Both ends belong to the range: 0 and 1 pass, 1.01 does not.
const Check fraction = [](const Value& v) { return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1; };
const Check boolean = [](const Value& v) { return v.is_boolean(); };
const Check text = [](const Value& v) { return v.is_string(); };
// The gesture queue bound: no bound, or a bound a gesture can keep its newest position in.
const Check queue = [](const Value& v) { return v.is_null() || (v.is_number_integer() && v.get<long>() >= 1); };
// Unlike queue, this has no null case: 1 passes, while 0, null and 1.0 fail.
const Check at_least_1 = [](const Value& v) { return v.is_number_integer() && v.get<long>() >= 1; };
// The set is captured by copy because the returned check outlives the parameter. Matching is
// exact, so "left" fails where "Left" is allowed.
Check one_of(std::set<std::string> allowed) {
    return [allowed](const Value& v) { return v.is_string() && allowed.count(v.get<std::string>()) > 0; };
}
// Stops at the first element that fails. An empty array passes, so a key checked this way may hold
// no entries but must still be an array.
Check list_of(Check each) {
    return [each](const Value& v) {
        if (!v.is_array()) return false;
        for (const auto& e : v)
            if (!each(e)) return false;
        return true;
    };
}
// Iterating an object yields its member values, so the names are not looked at. As with list_of,
// an empty object passes.
Check map_of(Check each) {
    return [each](const Value& v) {
        if (!v.is_object()) return false;
        for (const auto& e : v)
            if (!each(e)) return false;
        return true;
    };
}
const Check fingers = list_of(one_of({"thumb", "index", "middle", "ring", "pinky"}));
// The list check comes first so that size and the conversions to int only meet an array of
// integers. [255, 255, 0] passes; [256, 0, 0] and [0, 0] fail.
const Check colour = [](const Value& v) {
    return list_of(integer)(v) && v.size() == 3 &&
           std::all_of(v.begin(), v.end(), [](const Value& c) { return c.get<int>() >= 0 && c.get<int>() <= 255; });
};

// The path names the nested members from the top of the configuration down, separated by slashes;
// the check judges the value found there.
struct Key {
    const char* path;
    Check check;
};

// Checks are copied into this table while globals are initialised, which happens in order of
// definition, so the ones it uses must stay above it. The camera size is pinned to exact values,
// and the body confidence threshold runs to 10 rather than 1. Only listed paths are tested: a key
// added to the configuration needs its own row to be covered.
const Key kConfigKeys[] = {
    {"general/camera/camera_nr", integer},
    {"general/camera/camera_w", [](const Value& v) { return v == 640; }},
    {"general/camera/camera_h", [](const Value& v) { return v == 480; }},
    {"general/view/window_name", text},
    {"general/view/show_mode_name", boolean},
    {"modules/hand/dom_hand", one_of({"Left", "Right"})},
    {"modules/hand/gestures_max_pos_queue", queue},
    {"modules/hand/min_detection_confidence", fraction},
    {"modules/hand/min_tracking_confidence", fraction},
    {"modules/hand/max_num_hands", integer},
    {"modules/hand/position_pinch_sensitivity", number},
    {"modules/hand/position_scissor_sensitivity", number},
    {"modules/hand/position_threshold_distance", number},
    {"modules/body/gestures_max_pos_queue", queue},
    {"modules/body/ankle_visibility_threshold", fraction},
    {"modules/body/min_confidence_threshold",
     [](const Value& v) { return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 10; }},
    {"modules/body/extremity_circle_radius", integer},
    {"modules/body/mode", one_of({"equipment", "no_equipment"})},
    {"modules/body/calibrate_triggers/selected_triggers_to_calibrate", list_of(text)},
    {"modules/speech/language", text},
    {"body_gestures/extremity_triggers", [](const Value& v) { return v.is_object(); }},
    {"body_gestures/exercises/equipment", [](const Value& v) { return v.is_object(); }},
    {"body_gestures/exercises/no_equipment", [](const Value& v) { return v.is_object(); }},
    {"body_gestures/exercises/no_equipment/walking/count_to_activate", at_least_1},
    {"handlers/aoi/spacing_levels", list_of(fraction)},
    {"handlers/mouse/smoothing", at_least_1},
    {"handlers/zoom/smoothing", at_least_1},
    {"handlers/zoom/speed", number},
    {"handlers/scroll/speed", number},
    {"handlers/touch/radius", integer},
    {"handlers/touch/smoothing", at_least_1},
    {"handlers/eye_mode_switch/enable", boolean},
    {"handlers/pen/max_depth", number},
    {"handlers/pen/min_depth", number},
    {"handlers/pen/depth_range", number},
    {"handlers/pen/pressure_enabled", boolean},
    {"events/click_press/frames_for_press", integer},
    {"events/exercise_events/exercise_release_interval", number},
    {"events/exercise_events/hold_key_down_interval", number},
    {"events/extremity_walking/up_key", text},
    {"events/extremity_walking/left_key", text},
    {"events/extremity_walking/right_key", text},
    {"events/gaming_extremity_walking/walking_extremities", map_of(text)},
    {"events/gaming_extremity_walking/button_extremities", map_of(text)},
    {"events/hand_depth_click/max_duration", number},
    {"events/hand_depth_click/min_distance", number},
    {"events/idle_state_change/frames_for_switch", integer},
    {"events/keyboard/landmarks", fingers},
    {"events/keyboard/gesture_type", text},
    {"events/keyboard/single_tap_min_bound", number},
    {"events/keyboard/single_tap_max_bound", number},
    {"events/keyboard/hold_press_min_duration", number},
    {"events/keyboard/default_key_font_size", number},
    {"events/keyboard/default_key_width", integer},
    {"events/keyboard/default_key_height", integer},
    {"events/keyboard/default_key_bg_colour", colour},
    {"events/keyboard/default_transparency", fraction},
    {"events/mouth_events/frames_for_press", integer},
    {"events/mouth_events/trigger_count", integer},
    {"events/nose_tracking/scaling_factor", number},
    {"events/nose_tracking/nose_box_percentage_size", fraction},
    {"events/nose_tracking/nose_box_centre_X", fraction},
    {"events/nose_tracking/nose_box_centre_Y", fraction},
    {"events/nose_scroll/frames_for_switch", integer},
    {"events/nose_scroll/change_direction", number},
    {"events/zoom/frames_for_switch", integer},
    {"events/zoom/movement_threshold", number},
    {"events/palm_height_change/levels", list_of(number)},
    {"events/palm_height_change/frames_for_switch", integer},
    {"events/scroll/index_middle_distance_threshold", number},
    {"events/scroll/movement_threshold", number},
    {"events/scroll/frames_for_switch", integer},
};

// Triggers and exercises share this closed set, so a data file using a new action fails until the
// action is added here.
const std::set<std::string> kActions{"key_press", "key_down", "left_click", "right_click"};
const std::set<std::string> kLandmarks{"nose_extremity", "left_wrist_extremity", "right_wrist_extremity",
                                        "left_ankle_extremity", "right_ankle_extremity"};

// The data path is state shared by the whole process. SetUp points it at the source tree before a
// test body runs, so editors have to be created inside the body.
class ShippedData : public ::testing::Test {
protected:
    void SetUp() override { set_data_path(std::string(VELQUIN_SOURCE_DIR) + "/data"); }
    // Clears the override even when an assertion has ended the test early, so that later tests in
    // the same process do not inherit this folder.
    void TearDown() override { set_data_path(std::nullopt); }
};

TEST_F(ShippedData, ConfigHoldsEveryKeyWithItsType) {
    ConfigEditor config;
    // Expectations do not stop the loop, so one run reports every key that is wrong, each with its
    // path and the value found.
    for (const auto& key : kConfigKeys) {
        SCOPED_TRACE(key.path);
        EXPECT_TRUE(key.check(config.get_data(key.path))) << config.get_data(key.path).dump();
    }
}

TEST_F(ShippedData, TriggerAndExerciseRecordsAreComplete) {
    ConfigEditor config;
    const Value& triggers = config.get_data("body_gestures/extremity_triggers");
    // These names are the required ones. Further triggers may exist in the data, but their records
    // are not examined.
    for (const char* name : {"left_walking", "right_walking", "up_walking", "down_walking", "start_key", "quit_key",
                             "up", "arm_left", "arm_right"}) {
        SCOPED_TRACE(name);
        // Ends the test before an absent name is looked up through a const reference, which cannot
        // create the member.
        ASSERT_TRUE(triggers.contains(name));
        const Value& t = triggers[name];
        EXPECT_TRUE(one_of(kLandmarks)(t["landmark"]));
        // Exactly two integers: [120, -40] passes, [120] and [1.5, 2] do not.
        EXPECT_TRUE(list_of(integer)(t["coordinates"]) && t["coordinates"].size() == 2);
        EXPECT_TRUE(t["activated"].is_boolean());
        EXPECT_TRUE(one_of(kActions)(t["action"]));
        EXPECT_TRUE(t["key"].is_string());
    }
    // A selected name may be any member of the trigger table, not just one of those listed above.
    // An empty selection passes.
    for (const auto& selected : config.get_data("modules/body/calibrate_triggers/selected_triggers_to_calibrate"))
        EXPECT_TRUE(triggers.contains(selected.get<std::string>())) << selected;
    // These are the same two words that the table above allows for modules/body/mode, so whichever
    // mode is set has its exercises checked.
    for (const char* mode : {"equipment", "no_equipment"}) {
        const Value& table = config.get_data(std::string("body_gestures/exercises/") + mode);
        // An explicit iterator is used because the exercise's name is needed for the trace, and a
        // plain range loop gives only the values.
        for (auto e = table.begin(); e != table.end(); ++e) {
            SCOPED_TRACE(e.key());
            EXPECT_TRUE((*e)["activated"].is_boolean());
            EXPECT_TRUE(one_of(kActions)((*e)["action"]));
            EXPECT_TRUE((*e)["key"].is_string());
            EXPECT_TRUE(at_least_1((*e)["count_to_activate"]));
            // The object test guards the lookup of "activated" within each state. An exercise with
            // an empty set of states passes.
            EXPECT_TRUE(map_of([](const Value& s) { return s.is_object() && s["activated"].is_boolean(); })(
                (*e)["states"]));
        }
    }
}

TEST_F(ShippedData, EveryFileLoadsAndModesNameDefinedEventsAndGestures) {
    ModeEditor modes;
    EventEditor events;
    GestureEditor gestures;
    InAirKeyboardEditor keyboard;
    auto all_modes = modes.get_modes();
    // The mode the program starts from has to be one of the defined modes.
    ASSERT_TRUE(all_modes.count(modes.get_current_mode()));
    ASSERT_TRUE(all_modes.count("gaming_extremity_walking"));
    // Both ends of each step must exist, or switching could lead to an unknown mode. Modes that
    // appear in no step are not reported.
    for (const auto& [from, to] : modes.get_iteration_order()) {
        EXPECT_TRUE(all_modes.count(from)) << from;
        EXPECT_TRUE(all_modes.count(to)) << to;
    }
    auto sections = gestures.get_all_data();
    // A gesture counts as defined if any section holds it; which section that is makes no
    // difference.
    auto defined = [&](const std::string& gesture) {
        for (const auto& [name, section] : sections)
            if (section.count(gesture)) return true;
        return false;
    };
    for (const auto& [mode, names] : all_modes)
        for (const auto& name : names) {
            SCOPED_TRACE(mode + "/" + name);
            EventDefinition d = events.get_event_definition(name);
            // Not every event is driven by a gesture, so the argument is optional. When present,
            // it must name a gesture from the gesture file, which ties the two files together.
            if (d.args.contains("gesture_type")) {
                EXPECT_TRUE(defined(d.args["gesture_type"].get<std::string>()));
            }
        }
    EXPECT_TRUE(defined("facing_camera"));  // watched by the hand move event
    ConfigEditor config;
    // Keyboard gestures are named by joining two configuration values: landmark "index" with a
    // gesture type "tap" would require a gesture "index_tap". Changing either value therefore
    // needs matching gestures for every listed finger.
    for (const auto& finger : config.get_data("events/keyboard/landmarks"))
        EXPECT_TRUE(defined(finger.get<std::string>() + "_" + config.get_data("events/keyboard/gesture_type").get<std::string>()));
    // A layout holds only key names, and each of them must have its entry under "keys".
    const Value& layouts = keyboard.get_data("layouts");
    for (const auto& layout : layouts)
        for (const auto& key : layout) EXPECT_TRUE(keyboard.get_data("keys").contains(key.get<std::string>())) << key;
}

TEST_F(ShippedData, SavingUnchangedFilesRewritesThemByteForByte) {
    // The copies have to be in place before the editors below are created, since each one loads
    // its file and then saves it.
    testing::TempDataDir dir;
    for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json", "in_air_keyboard.json"})
        dir.copy_shipped(name);
    // Each editor is a temporary with no edit between loading and saving, so any difference comes
    // from the reader or the writer.
    ConfigEditor().save();
    GestureEditor().save();
    EventEditor().save();
    ModeEditor().save();
    InAirKeyboardEditor().save();
    for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json", "in_air_keyboard.json"}) {
        // The expected bytes come straight from the source tree, in binary. A shipped file edited
        // by hand into another indent, number form or escape style fails here even if its values
        // are unchanged.
        std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name, std::ios::binary);
        std::ostringstream shipped;
        shipped << in.rdbuf();
        EXPECT_EQ(dir.read(name), shipped.str()) << name;
    }
}

}  // namespace
}  // namespace velquin
