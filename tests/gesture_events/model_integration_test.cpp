/*
 * Runs a click event and an exercise event inside a real Model, so that gestures, events and
 * removal follow the model's own order. The probe module reads the `shown` list by reference: each
 * loop pass rewrites the list, then calls process_frame, and the triggers write "frame:name" into
 * a log. Triggers and body part names are set before switch_events adds the event, because adding
 * can already call a trigger. A last switch_events removes the event under a frame number of its
 * own.
 */
#include <gtest/gtest.h>

#include "core/model.hpp"
#include "core/probe_modality.hpp"
#include "gesture_events/click_press_event.hpp"
#include "gesture_events/exercise_event.hpp"

namespace velquin {
namespace {

// A click event inside the real model: click in the frame the pinch starts, release in the frame
// it ends, and release again when a mode change removes it mid-hold.
TEST(EventsInTheModel, ClickPressFollowsTheModelsOrder) {
    std::vector<std::pair<std::string, bool>> shown;
    auto detect = std::make_shared<probe::DetectFunction>(
        [&](RawData& data, const cv::Mat&) { probe::add_primitives(data, "Right", shown); });
    auto kind = probe::make_probe_kind("ProbeHand", {"Left", "Right"}, detect);
    Model model;
    model.add_module("hand", (*kind)());
    model.add_gesture("hand", "index_pinch", {{"index_pinched", true}});

    std::vector<std::string> log;
    int frame = 0;
    auto event = std::make_shared<ClickPressEvent>("index_pinch");
    // Copies only the pointer `what`, which holds because the callers pass string literals. The
    // log and the frame number are captured by reference, so an entry carries the number current
    // when the trigger is called.
    auto record = [&](const char* what) {
        return [&log, &frame, what](const std::vector<Value>&) { log.push_back(std::to_string(frame) + ":" + what); };
    };
    event->set_trigger_functions({{"click", record("click")}, {"release", record("release")}});
    event->set_bodypart_names({{"Right", "hand"}});
    model.switch_events({}, EventMap{{"left_click", event}});

    cv::Mat image(4, 4, CV_8UC3);
    for (bool pinched : {false, true, true, false, true, true}) {
        ++frame;
        shown = {{"index_pinched", pinched}};
        model.process_frame(image);
    }
    // Moves on to 7, so the release caused by the removal can't be mistaken for one sent while
    // frame 6 was processed.
    ++frame;
    model.switch_events({"left_click"}, {});
    EXPECT_EQ(log, (std::vector<std::string>{"2:click", "4:release", "5:click", "7:release"}));
}

// A key_down exercise in the real model: the model keeps updating the event through the
// hold-after-release phase after the state's gesture has ended, and drops it once the key is let go.
TEST(EventsInTheModel, ExerciseHoldPhaseOutlivesItsGesture) {
    std::vector<std::pair<std::string, bool>> shown;
    auto detect = std::make_shared<probe::DetectFunction>(
        [&](RawData& data, const cv::Mat&) { probe::add_primitives(data, "body", shown); });
    auto kind = probe::make_probe_kind("ProbeBody", {"body"}, detect);
    Model model;
    model.add_module("body", (*kind)());
    model.add_gesture("body", "down_state", {{"down", true}});
    model.add_gesture("body", "up_state", {{"up", true}});

    FakeClock clock;
    Value config = Value::parse(R"({"events": {"exercise_events": {"exercise_release_interval": 1.0,
                                                                   "hold_key_down_interval": 0.25}},
        "body_gestures": {"exercises": {"no_equipment": {"squat": {"action": "key_down", "key": "k",
            "count_to_activate": 1, "states": {"down": {"activated": true}, "up": {"activated": true}}}}}}})");
    EventContext ctx;
    ctx.clock = &clock;
    // A JSON pointer has to start with a slash and the paths events ask for have none, so it is
    // put in front here.
    ctx.config = [config](const std::string& path) { return config.at(Value::json_pointer("/" + path)); };
    auto event = std::make_shared<ExerciseEvent>("squat", "no_equipment", ctx,
                                                 [](const std::string&, const Value&) {});
    std::vector<std::string> log;
    int frame = 0;
    TriggerFunctions funcs;
    for (const char* t : {"set_exercise_display", "triggered", "held", "released", "clear"})
        funcs[t] = [&log, &frame, t](const std::vector<Value>&) { log.push_back(std::to_string(frame) + ":" + t); };
    event->set_trigger_functions(funcs);
    event->set_bodypart_names({{"body", "body"}});
    model.switch_events({}, EventMap{{"squat", event}});

    cv::Mat image(4, 4, CV_8UC3);
    for (int i = 0; i < 12; ++i) {
        ++frame;
        clock.advance(0.125);
        // Down shows in frame 1 alone, enough for a count of 1. Frame 2 is the first without it,
        // and 8 steps of 0.125 s later, the release interval of 1.0 s, frame 10 lets the key go.
        // After the held of frame 3, frame 5 is exactly 0.25 s on and silent; frame 6, at 0.375 s,
        // sends the next.
        shown = {{"down", frame == 1}};
        model.process_frame(image);
    }
    ++frame;
    model.switch_events({"squat"}, {});
    EXPECT_EQ(log, (std::vector<std::string>{"0:set_exercise_display", "1:triggered", "3:held", "6:held", "9:held",
                                             "10:released", "13:clear"}));
}

}  // namespace
}  // namespace velquin
