/*
 * Plays scripted sequences of body-state frames to the exercise, extremity and walking events
 * under a fake clock, and compares every trigger call they make with an expected log. A log line
 * is the frame number, a colon and the call, with number 0 for the set-up done when the event is
 * added. Because whole logs are compared, a call that is extra, missing, late or out of order
 * fails the test. The timing cases depend on two intervals, one between repeated held calls and
 * one for which a key stays down after its state ends. Other tests check which gestures are
 * watched, the one configuration write at set-up, and the errors for missing or bad settings.
 */
#include <gtest/gtest.h>

#include "body_face_fixtures.hpp"
#include "gesture_events/exercise_event.hpp"
#include "gesture_events/extremity_trigger_event.hpp"
#include "gesture_events/extremity_walking_event.hpp"

namespace velquin::testing {
namespace {

const std::vector<std::string> kExerciseTriggers = {"set_exercise_display", "triggered", "held", "released",
                                                    "clear"};
// A Frame lists the body states seen at one moment. Multiplying repeats it and adding joins the
// runs, so kDown * 8 + kNone * 1 is nine frames, the last of them showing that the state has
// ended.
const Frame kNone = {};
const Frame kDown = {{"body", "down_state"}};
const Frame kUp = {{"body", "up_state"}};
const Frame kBoth = {{"body", "down_state"}, {"body", "up_state"}};

// For tests that do not check the mode written at set-up.
const ConfigWriter kIgnoreWrites = [](const std::string&, const Value&) {};

struct Writes {
    std::vector<std::string> log;
    // The returned function keeps a pointer to this object, so a Writes must outlive the event
    // that holds its writer. The tests declare it before the event for that reason.
    ConfigWriter writer() {
        return [this](const std::string& path, const Value& v) { log.push_back(path + "=" + show(v)); };
    }
};

TEST(ExerciseEvent, TriggersHoldsAndReleases) {
    struct Case {
        const char* name;
        const char* action;
        // Repetitions are counted across both states, and the count is the fourth value in
        // triggered. With 3 here the flag before the action is true at counts 1 and 4 and false at
        // 2 and 3; with 1 it is true each time.
        int count_to_activate;
        std::vector<Frame> frames;
        // Removal happens after the last frame and its calls carry the next number: one kBoth
        // frame followed by removal logs 2:clear.
        bool remove_after;
        Log expected;
    };
    // At 0.125 s a frame, a trigger in frame 1 is exactly 0.25 s old in frame 3, which is not
    // enough, so held comes in frame 4 and then 7. The release interval is met at equality
    // instead: with kDown * 2 the state ends in frame 3, and the release comes eight frames, or 1
    // s, later in frame 11. A second state that ended in the same frame waits for a phase of its
    // own, which moves its release from frame 10 to 18.
    const std::vector<Case> cases = {
        {"every third repetition matches, counted across states", "key_press", 3,
         kDown * 1 + kNone * 1 + kUp * 1 + kNone * 1 + kDown * 1 + kNone * 1 + kUp * 1 + kNone * 1, false,
         {"1:triggered(squat,true,key_press,1,k)", "3:triggered(squat,false,key_press,2,k)",
          "5:triggered(squat,false,key_press,3,k)", "7:triggered(squat,true,key_press,4,k)"}},
        // Frames are 0.125 s and the hold interval 0.25 s: at exactly 0.25 s nothing is sent.
        {"held strictly after the interval, then at the same spacing", "key_press", 1, kDown * 8 + kNone * 1, false,
         {"1:triggered(squat,true,key_press,1,k)", "4:held(key_press,k)", "7:held(key_press,k)"}},
        {"a key_down key is held for the release interval after the state ends", "key_down", 1,
         kDown * 2 + kNone * 10, false,
         {"1:triggered(squat,true,key_down,1,k)", "4:held(key_down,k)", "7:held(key_down,k)",
          "10:held(key_down,k)", "11:released(key_down,k)"}},
        {"two states ending together: the second is released when the phase ends and opens another",
         "key_down", 1, kBoth * 1 + kNone * 20, false,
         {"1:triggered(squat,true,key_down,1,k)", "1:triggered(squat,true,key_down,2,k)", "4:held(key_down,k)",
          "7:held(key_down,k)", "10:released(key_down,k)", "11:held(key_down,k)", "14:held(key_down,k)",
          "17:held(key_down,k)", "18:released(key_down,k)"}},
        {"the next repetition within the phase ends it with no release: counted, the key held on", "key_down", 1,
         kDown * 1 + kNone * 1 + kUp * 1 + kNone * 20, false,
         {"1:triggered(squat,true,key_down,1,k)", "3:held(key_down,k)", "3:triggered(squat,true,key_down,2,k)",
          "6:held(key_down,k)", "9:held(key_down,k)", "12:released(key_down,k)"}},
        {"a state still held when the phase runs out keeps the key down", "key_down", 1,
         kBoth * 1 + kDown * 12 + kNone * 9, false,
         {"1:triggered(squat,true,key_down,1,k)", "1:triggered(squat,true,key_down,2,k)", "4:held(key_down,k)",
          "7:held(key_down,k)", "10:held(key_down,k)", "13:held(key_down,k)", "15:held(key_down,k)",
          "18:held(key_down,k)", "21:held(key_down,k)", "22:released(key_down,k)"}},
        {"removal releases each activated state, then clears", "key_press", 1, kBoth * 1, true,
         {"1:triggered(squat,true,key_press,1,k)", "1:triggered(squat,true,key_press,2,k)",
          "2:released(key_press,k)", "2:released(key_press,k)", "2:clear"}},
        {"removal in the phase releases the key it holds", "key_down", 1, kDown * 1 + kNone * 2, true,
         {"1:triggered(squat,true,key_down,1,k)", "3:held(key_down,k)", "4:released(key_down,k)", "4:clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        // Each case edits its own fresh configuration through the reference below, so its action
        // and count cannot leak into the next case.
        Value config = body_face_config();
        auto& squat = config["body_gestures"]["exercises"]["no_equipment"]["squat"];
        squat["action"] = c.action;
        squat["count_to_activate"] = c.count_to_activate;
        Writes writes;
        ExerciseEvent event("squat", "no_equipment", context_with(config, clock), writes.writer());
        // The set-up call is the same for all cases, so it is added here and left out of the
        // table.
        Log expected = {"0:set_exercise_display"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(drive(event, clock, kExerciseTriggers, kBody, c.frames, c.remove_after), expected);
        // The whole run, whatever its frames, may write the mode just once.
        EXPECT_EQ(writes.log, Log{"modules/body/mode=no_equipment"});
    }
}

TEST(ExerciseEvent, WatchesOnlyActivatedStates) {
    FakeClock clock;
    Value config = body_face_config();
    // A reference into config, so the flags switched off further down are seen by the second
    // event, which is built from the same object.
    auto& states = config["body_gestures"]["exercises"]["no_equipment"]["squat"]["states"];
    EXPECT_EQ(ExerciseEvent("squat", "no_equipment", context_with(config, clock)).get_all_used_gestures(),
              (NameSet{"down_state", "up_state"}));

    // Nothing to watch: it never becomes active, but set-up and removal still reach the handler.
    states["down"]["activated"] = false;
    states["up"]["activated"] = false;
    Writes writes;
    ExerciseEvent idle("squat", "no_equipment", context_with(config, clock), writes.writer());
    EXPECT_TRUE(idle.get_all_used_gestures().empty());
    // Both down frames pass without a call, and removal takes number 3, one past the last frame.
    EXPECT_EQ(drive(idle, clock, kExerciseTriggers, kBody, kDown * 2, true), (Log{"0:set_exercise_display", "3:clear"}));
}

TEST(ExerciseEvent, ConfigurationErrors) {
    FakeClock clock;
    // Builds an event and drops it at once. Nothing is added or driven, so a bad setting has to be
    // reported during construction.
    auto build = [&](const Value& config, const char* exercise = "squat") {
        ExerciseEvent e(exercise, "no_equipment", context_with(config, clock));
    };
    // Returns a fixed text when nothing is thrown, so a missing error shows up as a failed
    // comparison that prints both strings.
    auto message = [&](const Value& config, const char* exercise = "squat") -> std::string {
        try {
            build(config, exercise);
        } catch (const Error& e) {
            return e.what();
        }
        return "no error";
    };
    // A missing exercise, or a missing setting directly inside one, is reported with its full path
    // in the configuration.
    EXPECT_EQ(message(body_face_config(), "lunge"), "config.json: body_gestures/exercises/no_equipment/lunge is missing");
    for (const char* key : {"action", "key", "count_to_activate"}) {
        Value config = body_face_config();
        config["body_gestures"]["exercises"]["no_equipment"]["squat"].erase(key);
        EXPECT_EQ(message(config), "config.json: body_gestures/exercises/no_equipment/squat/" + std::string(key) + " is missing");
    }
    Value no_flag = body_face_config();
    no_flag["body_gestures"]["exercises"]["no_equipment"]["squat"]["states"]["up"].erase("activated");
    // Inside a state the message is the bare key, without the path used for the settings above.
    EXPECT_EQ(message(no_flag), "activated");
    Value zero = body_face_config();
    // The key is present here, so the error is a ValueError about its content.
    zero["body_gestures"]["exercises"]["no_equipment"]["squat"]["count_to_activate"] = 0;
    EXPECT_THROW(build(zero), ValueError);
}

const std::vector<std::string> kExtremityTriggers = {"clear", "set_extremity_circles", "triggered", "held",
                                                     "released"};

TEST(ExtremityTriggerEvent, TriggersHoldsAndCountsReleases) {
    const Frame on = {{"body", "up_extremity"}};
    struct Case {
        const char* name;
        // With 0.1 s frames a trigger in frame 1 is 0.2 s old in frame 3 and 0.3 s old in frame 4,
        // the first time past the 0.25 s interval. With 0.125 s frames, frame 3 lands exactly on
        // the interval and must stay silent.
        double frame_seconds;
        std::vector<Frame> frames;
        bool remove_after;
        // The number in triggered is the count of touches completed so far, and leaving the target
        // adds one: the first touch logs 0 then 1, the second 1 then 2. Removal during a touch
        // reports the old number, hence released with 0. Leaving releases at once, even for a
        // key_down action; there is no release phase as in ExerciseEvent.
        Log expected;
    };
    const std::vector<Case> cases = {
        {"updates every 0.1 s: held at 0.3, 0.6 and 0.9, released in the update after leaving; the next "
         "touch carries the count",
         0.1, on * 11 + kNone * 1 + on * 1 + kNone * 1, false,
         {"1:triggered(up,key_down,0,w)", "4:held(key_down,w)", "7:held(key_down,w)", "10:held(key_down,w)",
          "12:released(up,key_down,1,w)", "13:triggered(up,key_down,1,w)", "14:released(up,key_down,2,w)"}},
        {"exactly the interval sends no held", 0.125, on * 4, false,
         {"1:triggered(up,key_down,0,w)", "4:held(key_down,w)"}},
        {"removal of an active target releases it uncounted", 0.125, on * 2, true,
         {"1:triggered(up,key_down,0,w)", "3:released(up,key_down,0,w)", "3:clear"}},
        {"removal after the release only clears", 0.125, on * 1 + kNone * 1, true,
         {"1:triggered(up,key_down,0,w)", "2:released(up,key_down,1,w)", "3:clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ExtremityTriggerEvent event("up", context_with(body_face_config(), clock));
        // The target name up leads to a single watched gesture, up_extremity.
        EXPECT_EQ(event.get_all_used_gestures(), NameSet{"up_extremity"});
        Log expected = {"0:set_extremity_circles"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(drive(event, clock, kExtremityTriggers, kBody, c.frames, c.remove_after, c.frame_seconds), expected);
    }
}

TEST(ExtremityTriggerEvent, LeavesTheActiveSetRightAfterTheRelease) {
    FakeClock clock;
    ExtremityTriggerEvent event("up", context_with(body_face_config(), clock));
    // Uses the driver directly because the test needs to ask whether the event is still active
    // after a given frame.
    FrameDriver d(event, clock);
    // Binding has to come before add, since adding already makes the set-up call logged as frame
    // 0.
    d.bind(kExtremityTriggers).parts(kBody);
    d.add();
    d.frame({{"body", "up_extremity"}});
    d.frame({});
    // The empty frame both sends the release and ends the activity; no further frame is needed.
    EXPECT_FALSE(d.active());
    EXPECT_EQ(d.log().back(), "2:released(up,key_down,1,w)");
}

TEST(ExtremityTriggerEvent, ConfigurationErrors) {
    FakeClock clock;
    // An unknown target name fails during construction, before any gesture is watched.
    EXPECT_THROW(ExtremityTriggerEvent("left", context_with(body_face_config(), clock)), KeyError);
    Value config = body_face_config();
    config["body_gestures"]["extremity_triggers"]["up"].erase("key");
    try {
        ExtremityTriggerEvent("up", context_with(config, clock));
        FAIL();
    } catch (const KeyError& e) {
        // The error carries just the missing key, not its path.
        EXPECT_EQ(e.parts(), std::vector<std::string>{"key"});
    }
}

const std::vector<std::string> kWalkingTriggers = {"set_displays",     "walking_triggered", "extremity_triggered",
                                                   "held",             "walking_released",  "extremity_released",
                                                   "clear"};
const Frame kLeft = {{"body", "walking_left_state"}};
const Frame kRight = {{"body", "walking_right_state"}};
const Frame kLegs = {{"body", "walking_left_state"}, {"body", "walking_right_state"}};

// One run of a walking event. Both walking classes share this table format because only the event
// built for them differs.
struct Script {
    const char* name;
    std::vector<Frame> frames;
    bool remove_after;
    Log expected;
};

// Runs each script on a fresh event from `make(clock)`, whose set-up call comes first.
template <class Make>
void expect_scripts(const std::vector<Script>& scripts, const std::vector<std::string>& triggers,
                    const std::string& set_up_call, Make make) {
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        // A new clock and event for each script make counts and held timing start from zero. The
        // clock is declared first so that it outlives the event using it.
        FakeClock clock;
        auto event = make(clock);
        Log expected = {"0:" + set_up_call};
        expected.insert(expected.end(), s.expected.begin(), s.expected.end());
        EXPECT_EQ(drive(*event, clock, triggers, kBody, s.frames, s.remove_after), expected);
    }
}

// Frames of 0.125 s, hold interval 0.25 s, release interval 1 s throughout.
TEST(ExtremityWalkingEvent, WalkingHoldsTheCurrentKey) {
    const Frame up = {{"body", "up_extremity"}};
    // The leg stays lifted while the arm touches its target, so the key changes in the middle of
    // walking.
    const Frame left_arm_walking = {{"body", "walking_left_state"}, {"body", "arm_left_extremity"}};
    // When the last leg comes down a phase begins in which the key stays pressed. With kLeft * 4,
    // frame 5 opens it, held is sent in 6, 9 and 12, and the release comes in 13, exactly 1 s
    // after 5. The number in walking_triggered is the count before the step, so the first step
    // shows 0. In the left-arm script the old key is released before the new one is held. The
    // switch does not restart the held timing, since frame 4 is still three frames after the
    // trigger, and the new key stays in use after the arm leaves.
    expect_scripts({
        {"a step: pressed with the count before it, held while lifted and through the phase, released at its end",
         kLeft * 4 + kNone * 9, false,
         {"1:walking_triggered(0,w)", "4:held(w)", "6:held(w)", "9:held(w)", "12:held(w)",
          "13:walking_released(w)"}},
        {"both legs in one frame count one each", kLegs * 1, true,
         {"1:walking_triggered(0,w)", "1:walking_triggered(1,w)", "2:walking_released(w)", "2:clear"}},
        {"the next step after the phase carries the count", kLeft * 1 + kNone * 9 + kRight * 1, true,
         {"1:walking_triggered(0,w)", "3:held(w)", "6:held(w)", "9:held(w)", "10:walking_released(w)",
          "11:walking_triggered(1,w)", "12:walking_released(w)", "12:clear"}},
        {"a step begun in the phase ends it with no release: counted, the key held on until a phase runs out",
         kLeft * 1 + kNone * 1 + kRight * 10 + kNone * 8 + kLeft * 1, true,
         {"1:walking_triggered(0,w)", "3:held(w)", "3:walking_triggered(1,w)", "6:held(w)", "9:held(w)",
          "12:held(w)", "14:held(w)", "17:held(w)", "20:held(w)", "21:walking_released(w)",
          "21:walking_triggered(2,w)", "22:walking_released(w)", "22:clear"}},
        {"touches of the head target are counted on release", up * 1 + kNone * 1 + up * 1 + kNone * 1, false,
         {"1:extremity_triggered(up,0)", "2:extremity_released(up,1)", "3:extremity_triggered(up,1)",
          "4:extremity_released(up,2)"}},
        {"the left-arm target switches the key at once: the up key is let go, the left key goes down",
         kLeft * 1 + left_arm_walking * 1 + kLeft * 2 + kNone * 9, false,
         {"1:walking_triggered(0,w)", "2:walking_released(w)", "2:held(a)", "2:extremity_triggered(arm_left,0)",
          "3:extremity_released(arm_left,1)", "4:held(a)", "6:held(a)", "9:held(a)", "12:held(a)",
          "13:walking_released(a)"}},
        {"a leg still lifted when the phase runs out keeps the key down", kLegs * 1 + kLeft * 12 + kNone * 9, false,
         {"1:walking_triggered(0,w)", "1:walking_triggered(1,w)", "4:held(w)", "7:held(w)", "10:held(w)",
          "13:held(w)", "15:held(w)", "18:held(w)", "21:held(w)", "22:walking_released(w)"}},
        {"removal while walking releases the key", kLeft * 2, true,
         {"1:walking_triggered(0,w)", "3:walking_released(w)", "3:clear"}},
        {"removal in the phase releases the key", kLeft * 1 + kNone * 1, true,
         {"1:walking_triggered(0,w)", "3:walking_released(w)", "3:clear"}},
    }, kWalkingTriggers, "set_displays", [](FakeClock& clock) {
        // The writer is the last parameter, so the two default lists before it must be spelled out
        // to pass one.
        return std::make_unique<ExtremityWalkingEvent>(context_with(body_face_config(), clock),
                                                       ExtremityWalkingEvent::default_gesture_types(),
                                                       ExtremityWalkingEvent::default_event_trigger_types(),
                                                       kIgnoreWrites);
    });
}

TEST(ExtremityWalkingEvent, SetUpSelectsTheExerciseModeInMemory) {
    // Both walking classes must select the same mode; the shared base pointer lets one pair of
    // checks serve them.
    for (bool gaming : {false, true}) {
        FakeClock clock;
        Writes writes;
        std::unique_ptr<SimpleGestureEvent> event;
        if (gaming)
            event = std::make_unique<GamingExtremityWalkingEvent>(context_with(body_face_config(), clock), writes.writer());
        else
            event = std::make_unique<ExtremityWalkingEvent>(context_with(body_face_config(), clock),
                                                            ExtremityWalkingEvent::default_gesture_types(),
                                                            ExtremityWalkingEvent::default_event_trigger_types(),
                                                            writes.writer());
        // No frames are played, so the single write must come from construction or set-up and not
        // from walking.
        EXPECT_EQ(drive(*event, clock, kWalkingTriggers, kBody, {}), Log{"0:set_displays"});
        EXPECT_EQ(writes.log, Log{"modules/body/mode=no_equipment"});
    }
}

TEST(ExtremityWalkingEvent, MissingKeysAreNamed) {
    FakeClock clock;
    Value config = body_face_config();
    // Unlike left_key below, this key is needed from the start, so the constructor itself throws.
    config["events"]["extremity_walking"].erase("up_key");
    try {
        ExtremityWalkingEvent event(context_with(config, clock));
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"up_key"});
    }

    // The left key is looked up when its target is first touched.
    config = body_face_config();
    config["events"]["extremity_walking"].erase("left_key");
    ExtremityWalkingEvent event(context_with(config, clock), ExtremityWalkingEvent::default_gesture_types(),
                                ExtremityWalkingEvent::default_event_trigger_types(), kIgnoreWrites);
    FrameDriver d(event, clock);
    d.bind(kWalkingTriggers).parts(kBody);
    d.add();
    // Touching another target works although left_key is absent, which shows that the gap has no
    // effect before the arm target is touched.
    d.frame({{"body", "up_extremity"}});
    try {
        // The KeyError leaves through the frame call, so whoever feeds frames to the event sees
        // it.
        d.frame({{"body", "arm_left_extremity"}});
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"left_key"});
    }
}

TEST(GamingExtremityWalkingEvent, HoldsTheKeysOfTouchedTargets) {
    const std::string all_keys = "[s,a,escape,d,enter,w]";  // every extremity record, in record order
    // start_key is a button target: its own calls carry its key, enter, and that key does not join
    // the lists in the walking calls.
    const Frame start = {{"body", "start_key_extremity"}};
    // The step and the target begin in the same frame, which fixes the order: the target is
    // reported first, so its key is already in the list of walking_triggered.
    const Frame left_and_up = {{"body", "walking_left_state"}, {"body", "up_walking_extremity"}};
    // Counts here include the current step, so a first step shows 1 and both legs together give
    // one call with 2, where ExtremityWalkingEvent makes two calls with 0 and 1. Leaving a target
    // releases just its own key, [w] in frame 5, whereas the end of the phase or removal releases
    // every mapped key, even if none was listed as held. In the button script both repeats fall in
    // frame 6: the walking phase opened in frame 2, sent held in 3 and is due again, and the
    // button was touched in 3.
    expect_scripts({
        {"walking without a target: empty lists, all keys released at the end of the phase",
         kLeft * 4 + kNone * 9, false,
         {"1:walking_triggered(1,[])", "4:held([])", "6:held([])", "9:held([])", "12:held([])",
          "13:walking_released(" + all_keys + ")"}},
        {"both legs in one frame: one call counting both", kLegs * 1, true,
         {"1:walking_triggered(2,[])", "2:walking_released(" + all_keys + ")", "2:clear"}},
        {"a target touched with the step is reported first and its key is in the lists; leaving it lets its key go",
         left_and_up * 4 + kLeft * 1, true,
         {"1:extremity_triggered(up_walking,0)", "1:walking_triggered(1,[w])", "4:held([w])",
          "5:extremity_released(up_walking,1)", "5:walking_released([w])", "6:walking_released(" + all_keys + ")",
          "6:clear"}},
        {"a button repeats its own key while touched, also during the phase",
         kLeft * 1 + kNone * 1 + start * 4 + kNone * 4, false,
         {"1:walking_triggered(1,[])", "3:held([])", "3:extremity_triggered(start_key,0,enter)", "6:held([])",
          "6:held([enter])", "7:extremity_released(start_key,1,enter)", "9:held([])",
          "10:walking_released(" + all_keys + ")"}},
        {"a leg lifted in the phase ends it with no release and is counted",
         kLeft * 1 + kNone * 1 + kRight * 10 + kNone * 1, true,
         {"1:walking_triggered(1,[])", "3:held([])", "3:walking_triggered(2,[])", "6:held([])", "9:held([])",
          "12:held([])", "14:walking_released(" + all_keys + ")", "14:clear"}},
    }, kWalkingTriggers, "set_displays", [](FakeClock& clock) {
        return std::make_unique<GamingExtremityWalkingEvent>(context_with(body_face_config(), clock),
                                                             kIgnoreWrites);
    });
}

TEST(GamingExtremityWalkingEvent, KeyMapsMustNameWatchedGestures) {
    FakeClock clock;
    Value config = body_face_config();
    // Adds a key for a gesture the event does not watch. Construction must refuse it, and the
    // error names the gesture and not the key p.
    config["events"]["gaming_extremity_walking"]["button_extremities"]["pause_key_extremity"] = "p";
    try {
        GamingExtremityWalkingEvent event(context_with(config, clock));
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"pause_key_extremity"});
    }
    config = body_face_config();
    // Removing the whole section is reported with the same error type as a bad entry inside it.
    config["events"].erase("gaming_extremity_walking");
    EXPECT_THROW(GamingExtremityWalkingEvent event(context_with(config, clock)), KeyError);
}

}  // namespace
}  // namespace velquin::testing
