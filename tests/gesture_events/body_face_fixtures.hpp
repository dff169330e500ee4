#pragma once
// Configuration and drivers for the body and face event tests: scripted gestures on the "body"
// part, and on a head part named "face" whose landmark map carries the nose point.
#include <memory>
#include <string>
#include <vector>

#include "frame_harness.hpp"

namespace velquin::testing {

using Log = std::vector<std::string>;

// Every key the body and face events read, with ordinary values; tests override some. The
// exercise "squat" has the activated states "down" and "up" and one that is not.
inline Value body_face_config() {
    return Value::parse(R"({
        "modules": {"body": {"mode": "equipment"}},
        "events": {
            "exercise_events": {"exercise_release_interval": 1.0, "hold_key_down_interval": 0.25},
            "extremity_walking": {"up_key": "w", "left_key": "a", "right_key": "d"},
            "gaming_extremity_walking": {
                "walking_extremities": {"left_walking_extremity": "a", "right_walking_extremity": "d",
                                        "up_walking_extremity": "w", "down_walking_extremity": "s"},
                "button_extremities": {"start_key_extremity": "enter", "quit_key_extremity": "escape"}
            },
            "mouth_events": {"trigger_count": 5},
            "nose_tracking": {"scaling_factor": 64.0, "nose_box_percentage_size": 0.125,
                              "nose_box_centre_X": 0.5, "nose_box_centre_Y": 0.5},
            "nose_scroll": {"frames_for_switch": 3, "change_direction": 1.0},
            "zoom": {"frames_for_switch": 2}
        },
        "body_gestures": {
            "exercises": {"no_equipment": {"squat": {
                "activated": false, "action": "key_press", "key": "k", "count_to_activate": 1,
                "states": {"down": {"activated": true}, "up": {"activated": true}, "side": {"activated": false}}
            }}},
            "extremity_triggers": {"up": {"landmark": "nose_extremity", "coordinates": [320, 60],
                                          "activated": true, "action": "key_down", "key": "w"}}
        }
    })");
}

// A context over a document the test may change while events run.
inline EventContext live_context(std::shared_ptr<Value> config, Clock& clock) {
    EventContext ctx = context_with(Value::object(), clock);
    ctx.config = [config](const std::string& path) { return context_with(*config, Clock::system()).config.value(path); };
    return ctx;
}

// A head whose nose point is at (x, y).
inline Hand nose(double x, double y) { return Hand().set("nose_point", x, y); }

// Runs frames of `frame_seconds` each through an event already bound, after adding it to the model
// with `already` active; removes it at the end when asked. Set-up calls are logged at frame 0.
inline Log drive(SimpleGestureEvent& event, FakeClock& clock, const std::vector<std::string>& bound,
                 const BodypartNames& parts, const std::vector<Frame>& frames, bool remove_after = false,
                 double frame_seconds = 0.125, const Frame& already = {}) {
    FrameDriver d(event, clock, frame_seconds);
    d.bind(bound).parts(parts);
    d.add(already, already.empty() ? 0 : 1);
    for (const auto& f : frames) d.frame(f);
    if (remove_after) d.remove();
    return d.log();
}

const BodypartNames kBody = {{"body", "body"}};
const BodypartNames kFace = {{"face", "head"}};

}  // namespace velquin::testing
