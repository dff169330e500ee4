/*
 * Builds the body, face and nose events by type name through GestureEvents and checks what they
 * declare: the gestures they use, the bodypart types they need and the triggers that must be
 * bound. The fixture tests give the registry a context made from test configuration. Calls
 * expected to fail go through parts_of, which turns a thrown Error into a list of strings that can
 * be compared whole. The last test works on process-wide state instead, the data path and the
 * Config instance, so it has to set both back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "body_face_fixtures.hpp"
#include "gesture_events/gesture_events.hpp"
#include "tools/config.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::testing {
namespace {

class BodyFaceRegistry : public ::testing::Test {
protected:
    static Value config() {
        // The patch is merged object by object: keys that only the base has stay, and where both
        // have a value the body and face one wins.
        Value c = base_config();
        c.merge_patch(body_face_config());
        return c;
    }
    // Has to stay above the registry: members are initialised in order of declaration, and the
    // registry's context is made from this clock.
    FakeClock clock;
    GestureEvents registry{context_with(config(), clock)};

    // An unknown type name fails in get_event, a bad argument in the factory it returns. Both
    // happen inside this call, so parts_of around it catches either.
    std::unique_ptr<GestureEvent> build(const std::string& type, const char* args = "{}") {
        return registry.get_event(type)(Value::parse(args));
    }
};

// Gives the parts of the Error that f throws, or the single entry "no error", so success and
// failure are compared in the same way. An exception of another type passes through and fails the
// test.
std::vector<std::string> parts_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.parts();
    }
    return {"no error"};
}

TEST_F(BodyFaceRegistry, EveryClassResolvesBuildsAndNamesWhatItNeeds) {
    struct Case {
        std::string type;
        const char* args;
        NameSet gestures;
        NameSet required;  // triggers the mapping refuses to leave unbound
        NameSet bodypart_types;
    };
    // Shared by both walking events. The two ExtremityWalkingEvent rows show that a shorter
    // gesture_types list narrows the gestures used but leaves these triggers required.
    const NameSet walking = {"set_displays", "walking_triggered", "extremity_triggered", "held",
                             "walking_released", "extremity_released", "clear"};
    // The squat row expects down_state and up_state only, since "side" is not activated in the
    // configuration. An empty third set, as for SmilingEvent, means that leaving out one trigger
    // is accepted whichever it is. A null key is a valid argument, while a number is refused in
    // the argument test below.
    const std::vector<Case> cases = {
        {"ExtremityTriggerEvent", R"({"extremity_name": "up"})", {"up_extremity"},
         {"clear", "set_extremity_circles", "triggered", "held", "released"}, {"body"}},
        {"ExerciseEvent", R"({"exercise_name": "squat", "mode": "no_equipment"})", {"down_state", "up_state"},
         {"set_exercise_display", "triggered", "held", "released", "clear"}, {"body"}},
        {"ExtremityWalkingEvent", "{}",
         {"walking_left_state", "walking_right_state", "up_extremity", "arm_left_extremity", "arm_right_extremity"},
         walking, {"body"}},
        {"ExtremityWalkingEvent", R"({"gesture_types": ["walking_left_state", "walking_right_state"]})",
         {"walking_left_state", "walking_right_state"}, walking, {"body"}},
        {"GamingExtremityWalkingEvent", "{}",
         {"walking_left_state", "walking_right_state", "left_walking_extremity", "right_walking_extremity",
          "up_walking_extremity", "down_walking_extremity", "start_key_extremity", "quit_key_extremity"},
         walking, {"body"}},
        {"SmilingEvent", "{}", {"smiling_gesture"}, {}, {"head"}},
        {"FishFaceEvent", R"({"key": "f"})", {"fish_face_gesture"}, {}, {"head"}},
        {"OpenMouthEvent", R"({"key": null})", {"open_mouth_gesture"}, {}, {"head"}},
        {"RaiseEyeBrowEvent", "{}", {"raise_eye_brow_gesture"}, {}, {"head"}},
        {"NoseTrackingEvent", "{}", {"nose_position_gesture"}, {"move", "level_change"}, {"head"}},
        {"NoseDirectionTrackingEvent", "{}",
         {"nose_right_gesture", "nose_left_gesture", "nose_up_gesture", "nose_down_gesture"}, {"move"}, {"head"}},
        {"NoseDirectionTrackingEventNoseBox", "{}",
         {"nose_right_gesture", "nose_left_gesture", "nose_up_gesture", "nose_down_gesture", "nose_position_gesture"},
         {"move", "nose_box", "remove_nose_box"}, {"head"}},
        {"MoveNoseBoxEvent", R"({"phrase": "move box"})", {"move box", "nose_position_gesture"}, {"move box"},
         {"speech", "head"}},
        {"NoseScrollEvent", "{}", {"nose_scroll_up_gesture", "nose_scroll_down_gesture"}, {"scroll"}, {"head"}},
        {"NoseZoomEvent", "{}", {"nose_zoom_in_gesture", "nose_zoom_out_gesture"}, {"zoom"}, {"head"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.args);
        auto event = build(c.type, c.args);
        EXPECT_EQ(event->get_all_used_gestures(), c.gestures);
        EXPECT_EQ(event->get_bodypart_types(), c.bodypart_types);
        // Each required trigger left out alone is named; the others may be left unbound.
        for (const auto& t : event->get_event_trigger_types()) {
            // A new event for each trigger left out, so that bindings from the previous round
            // cannot hide the gap.
            auto fresh = build(c.type, c.args);
            TriggerFunctions others;
            for (const auto& o : fresh->get_event_trigger_types())
                if (o != t) others[o] = [](const std::vector<Value>&) {};
            fresh->set_trigger_functions(others);
            // The "e" passed here is the name the message quotes. For NoseTrackingEvent without
            // "move" the expected text is "Event e needs its trigger move bound in the events
            // file".
            auto parts = parts_of([&] { GestureEvents::check_required_triggers(*fresh, "e"); });
            if (c.required.count(t))
                EXPECT_EQ(parts, (std::vector<std::string>{"Event e needs its trigger " + t + " bound in the events file"}));
            else
                EXPECT_EQ(parts, std::vector<std::string>{"no error"}) << t;
        }
    }
    // Checks only that each tested type is listed; the registry may hold further names.
    const auto names = registry.get_event_names();
    for (const auto& c : cases) EXPECT_NE(std::find(names.begin(), names.end(), c.type), names.end()) << c.type;
    // The common base of the expression events is no event type.
    EXPECT_EQ(parts_of([&] { build("MouthTriggerEvent"); }),
              (std::vector<std::string>{"Attempt to get an undefined event :", "MouthTriggerEvent"}));
}

TEST_F(BodyFaceRegistry, ArgumentErrorsNameTheArgument) {
    // The split into parts matters: for a missing or unknown argument the name is a part of its
    // own, while a wrong type or a missing configuration path gives one whole sentence.
    // gesture_types is refused here although ExtremityWalkingEvent accepts it.
    const std::vector<std::tuple<std::string, const char*, std::vector<std::string>>> cases = {
        {"ExerciseEvent", R"({"exercise_name": "squat"})", {"ExerciseEvent is missing the argument:", "mode"}},
        {"ExtremityTriggerEvent", "{}", {"ExtremityTriggerEvent is missing the argument:", "extremity_name"}},
        {"GamingExtremityWalkingEvent", R"({"gesture_types": []})",
         {"GamingExtremityWalkingEvent takes no argument named:", "gesture_types"}},
        {"SmilingEvent", R"({"key": 3})", {"SmilingEvent argument key must be a text"}},
        {"MoveNoseBoxEvent", "{}", {"MoveNoseBoxEvent is missing the argument:", "phrase"}},
        {"NoseZoomEvent", R"({"speed": 1})", {"NoseZoomEvent takes no argument named:", "speed"}},
        {"ExtremityTriggerEvent", R"({"extremity_name": "nowhere"})", {"config.json: body_gestures/extremity_triggers/nowhere is missing"}},
    };
    for (const auto& [type, args, parts] : cases) {
        SCOPED_TRACE(type + " " + args);
        EXPECT_EQ(parts_of([&] { build(type, args); }), parts);
    }
}

// The shipped configuration holds every key these events read, and an exercise's set-up selects
// its mode in the shared configuration copy, in memory only.
TEST(BodyFaceShippedConfig, EveryClassBuildsAndSetUpSelectsTheMode) {
    // The path has to be set before anything is loaded, because the registry below gets no test
    // context.
    set_data_path(std::string(VELQUIN_SOURCE_DIR) + "/data");
    load_gesture_events();
    GestureEvents registry;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ExerciseEvent", R"({"exercise_name": "walking", "mode": "no_equipment"})"},
        {"ExtremityTriggerEvent", R"({"extremity_name": "arm_left"})"},
        {"ExtremityWalkingEvent", "{}"},
        {"GamingExtremityWalkingEvent", "{}"},
        {"SmilingEvent", "{}"},
        {"NoseDirectionTrackingEvent", "{}"},
        {"NoseDirectionTrackingEventNoseBox", "{}"},
        {"NoseScrollEvent", "{}"},
        {"NoseZoomEvent", "{}"},
    };
    for (const auto& [type, args] : cases) {
        SCOPED_TRACE(type);
        EXPECT_NE(registry.get_event(type)(Value::parse(args)), nullptr);
    }

    auto curl = registry.get_event("ExerciseEvent")(Value::parse(R"({"exercise_name": "bicep_curl", "mode": "equipment"})"));
    // Starts as null, so the comparison below also fails if set-up never calls the display.
    Value seen;
    // Reads the mode from inside the trigger, which pins the order within set_up: a mode written
    // only after the display call would be missed here.
    curl->set_trigger_functions({{"set_exercise_display", [&](const std::vector<Value>&) {
                                      seen = Config::instance().get_data("modules/body/mode");
                                  }}});
    curl->set_up();
    EXPECT_EQ(seen, "equipment");  // written before the display reads it
    // The Config instance is shared by the whole process, so "equipment" would otherwise leak into
    // later tests. The check above is an EXPECT, not an ASSERT, so this line runs even when it
    // fails.
    Config::instance().get_editor().update("modules/body/mode", "no_equipment");
    set_data_path(std::nullopt);
}

}  // namespace
}  // namespace velquin::testing
