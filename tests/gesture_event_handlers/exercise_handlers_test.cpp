// The exercise display, the extremity circles, and the exercise, extremity and walking actions
// that drive them and send game keys and clicks.
#include <algorithm>

#include "core/errors.hpp"
#include "gesture_event_handlers/exercise_actions.hpp"
#include "gesture_event_handlers/exercise_display.hpp"
#include "gesture_event_handlers/extremity_actions.hpp"
#include "gesture_event_handlers/extremity_circles.hpp"
#include "gesture_event_handlers/extremity_walking.hpp"
#include "handler_test_support.hpp"
#include "platform/senders.hpp"

namespace velquin {
namespace {

using Lines = std::vector<std::string>;

// Both displays push through the one recording view, so pushes() counts the two together and
// last() tells them apart by the member carried. Google Test makes a new fixture for each test, so
// no list, count or circle in these two objects carries over.
class ExerciseHandlersTest : public testing::HandlerTest {
protected:
    // The keys and clicks sent (pauses left out), sorted: sends of different keys run side by side.
    Lines sent() {
        // The senders work beside the test, so they are drained before the log is read. Otherwise
        // a key still under way would be missing here and could turn up in the result of a later
        // call.
        platform::drain_all_senders();
        Lines out;
        // A line is cut at " scan=" or " dx=", so "scan_code mouse left dx=0 ..." becomes
        // "scan_code mouse left". Where a marker is absent, find gives npos and substr keeps the
        // whole line.
        for (const auto& line : lines())
            if (line.find(" pause ") == std::string::npos) out.push_back(line.substr(0, line.find(" scan=")).substr(0, line.find(" dx=")));
        // Expected lists must therefore be written in alphabetical order: "key_down" comes before
        // "key_up" whichever was sent first.
        std::sort(out.begin(), out.end());
        rec().clear_log();
        return out;
    }
    // The values of the last push, and how many pushes there were since the last call.
    // The value of the last push that carried `member`.
    Value last(const std::string& member) {
        for (auto it = view.pushes.rbegin(); it != view.pushes.rend(); ++it)
            if (it->values.contains(member)) return it->values[member];
        ADD_FAILURE() << "no push of " << member;
        return Value();
    }
    // Counting also empties the list, so repeats() and circles() afterwards find only newer pushes
    // and report a failure if there are none.
    std::size_t pushes() {
        auto n = view.pushes.size();
        view.pushes.clear();
        return n;
    }
    Value repeats() { return last("exericses_repeats_dict"); }
    Value circles() { return last("extremity_circles_dict"); }

    std::shared_ptr<ExerciseDisplay> display = std::make_shared<ExerciseDisplay>(view.access());
    std::shared_ptr<ExtremityCircles> circle_display = std::make_shared<ExtremityCircles>(view.access());
};

// Builds the pushed form of one circle, [[x, y], activated, repeats]; for example circle(80, 200,
// true, 2) is [[80, 200], true, 2].
Value circle(int x, int y, bool activated, int repeats) { return Value::array({Value::array({x, y}), activated, repeats}); }

// ---- exercise display

TEST_F(ExerciseHandlersTest, ExerciseDisplayShowsListsAndCounts) {
    EXPECT_THROW(display->set_exercise_display(), TypeError);  // no list yet
    EXPECT_EQ(pushes(), 0u);
    display->set_exercise_display(std::vector<std::string>{});
    EXPECT_EQ(view.pushes.at(0).name, "exercise_display_element");
    EXPECT_EQ(repeats(), Value::object());

    display->set_exercise_display(std::vector<std::string>{"squat", "walking", "squat"});
    // Comparing the dumped text checks the order of the names as well as the counts. The second
    // "squat" adds no entry of its own.
    EXPECT_EQ(repeats().dump(), R"({"squat":0,"walking":0})");
    display->update_exercise_repeats("walking", 3);
    EXPECT_EQ(repeats().dump(), R"({"squat":0,"walking":3})");
    display->update_exercise_repeats("jump", 1);  // a name not shown is added at the end
    EXPECT_EQ(repeats().dump(), R"({"squat":0,"walking":3,"jump":1})");
    pushes();
    display->update_exercise_repeats(std::nullopt, 2);
    display->update_exercise_repeats("walking", std::nullopt);
    EXPECT_EQ(pushes(), 0u);

    display->clear_exericse_display();
    EXPECT_EQ(repeats(), Value::object());
    display->update_exercise_repeats("squat", 5);  // the record survived the clear
    EXPECT_EQ(repeats().dump(), R"({"squat":5,"walking":3,"jump":1})");
    display->set_exercise_display();  // the last list again, all at 0
    EXPECT_EQ(repeats().dump(), R"({"squat":0,"walking":0})");
}

// ---- extremity circles

TEST_F(ExerciseHandlersTest, CirclesShowConfiguredPositionsAndKeepThemUntilNamesAreGiven) {
    EXPECT_THROW(circle_display->set_extremity_circles_dict(), RuntimeError);
    circle_display->set_extremity_circles_dict(std::vector<std::string>{"arm_left", "up"});
    EXPECT_EQ(view.pushes.back().name, "extremity_circles_element");
    EXPECT_EQ(circles(), (Value{{"arm_left", circle(80, 200, false, 0)}, {"up", circle(320, 60, false, 0)}}));
    // The circles follow the order of the names given, not that of the configuration, where "up"
    // comes before "arm_left".
    EXPECT_EQ(circles().begin().key(), "arm_left");

    circle_display->update_extremity_circle("up", 2, true);
    EXPECT_EQ(circles(), (Value{{"arm_left", circle(80, 200, false, 0)}, {"up", circle(320, 60, true, 2)}}));
    // With the name alone, the circle falls back to not activated and 0 repeats; its position
    // stays.
    circle_display->update_extremity_circle("up");
    EXPECT_EQ(circles()["up"], circle(320, 60, false, 0));

    // Positions are read only when names are given.
    circle_display->update_extremity_circle("arm_left", 4, true);
    testing::set_config("body_gestures/extremity_triggers/up/coordinates", Value::array({1, 2}));
    // Without names the call starts the known circles afresh: "arm_left" loses its count of 4 and
    // its activation, while "up" stays at (320, 60) despite the new setting (1, 2).
    circle_display->set_extremity_circles_dict();
    EXPECT_EQ(circles(), (Value{{"arm_left", circle(80, 200, false, 0)}, {"up", circle(320, 60, false, 0)}}));

    circle_display->clear_extremity_circles();
    EXPECT_EQ(circles(), Value::object());
    // Clearing empties only what is shown. The names and positions are still held, so updating one
    // circle brings back both.
    circle_display->update_extremity_circle("arm_left", 1, true);
    EXPECT_EQ(circles(), (Value{{"arm_left", circle(80, 200, true, 1)}, {"up", circle(320, 60, false, 0)}}));
}

TEST_F(ExerciseHandlersTest, CirclesRefuseUnknownTargetsAndKeepWhatTheyShow) {
    circle_display->set_extremity_circles_dict(std::vector<std::string>{"up"});
    pushes();
    EXPECT_THROW(circle_display->set_extremity_circles_dict(std::vector<std::string>{"up", "nowhere"}), KeyError);
    testing::set_config("body_gestures/extremity_triggers/up/coordinates", Value::array({1, 2, 3}));
    EXPECT_THROW(circle_display->set_extremity_circles_dict(std::vector<std::string>{"up"}), TypeError);
    EXPECT_EQ(pushes(), 0u);
    // A name without a circle has no position: nothing changes, nothing is pushed.
    circle_display->update_extremity_circle("arm_left", 1, true);
    EXPECT_EQ(pushes(), 0u);
    // The circle still stands at (320, 60), so neither refused call had replaced any part of the
    // record.
    circle_display->update_extremity_circle("up", 1, true);
    EXPECT_EQ(circles(), (Value{{"up", circle(320, 60, true, 1)}}));
    circle_display->set_extremity_circles_dict(std::vector<std::string>{});
    EXPECT_EQ(circles(), Value::object());
}

// ---- exercise actions

TEST_F(ExerciseHandlersTest, ExerciseActionsSendByActionTypeAndAlwaysCount) {
    ExerciseActions actions(display);
    struct Case {
        const char* action;
        bool matching;
        Lines expected;
    };
    // A key press or right click goes out only with `matching` true, while key_down is sent even
    // with false. An action type with no sending of its own, such as "jump", sends nothing and is
    // no error.
    const Case cases[] = {
        {"key_press", false, {}},
        {"key_press", true, {"scan_code key_down space", "scan_code key_up space"}},
        {"key_down", false, {"scan_code key_down space"}},
        {"left_click", true, {"scan_code mouse left"}},
        {"right_click", true, {"scan_code mouse right"}},
        {"right_click", false, {}},
        {"jump", true, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.matching ? " matching" : ""));
        // The count is raised for each case, so a push that failed to happen would show as the
        // previous number: after the seventh case, which sends nothing, "squat" must stand at 7.
        actions.trigger_action("squat", c.matching, c.action, ++n, "space");
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(repeats()["squat"], n);
    }
    for (const char* action : {"key_press", "left_click", "right_click", "jump"}) actions.held_action(action, "w");
    EXPECT_TRUE(sent().empty());
    actions.held_action("key_down", "w");
    EXPECT_EQ(sent(), (Lines{"scan_code key_down w"}));

    ::testing::internal::CaptureStdout();
    // A release prints its line even if it sends nothing. Of the three calls only the last gives
    // both key_down and a key, so only it lets "w" up.
    actions.release_action("key_press", "w");
    actions.release_action("w");  // one argument is the action type
    actions.release_action("key_down", "w");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "RELEASED\nRELEASED\nRELEASED\n");
    EXPECT_EQ(sent(), (Lines{"scan_code key_up w"}));
}

TEST_F(ExerciseHandlersTest, ExerciseDisplayIsShownOnceUntilCleared) {
    ExerciseActions actions(display);
    actions.set_exercise_display();  // the activated exercises of the current body mode
    EXPECT_EQ(repeats().dump(), R"({"walking":0})");
    actions.set_exercise_display(std::vector<std::string>{"squat"});
    EXPECT_EQ(pushes(), 1u);
    actions.clear_exercise_display();
    EXPECT_EQ(repeats(), Value::object());
    testing::set_config("modules/body/mode", "equipment");
    actions.set_exercise_display();
    EXPECT_EQ(repeats().dump(), R"({"bicep_curl":0})");
    actions.clear_exercise_display();
    // Showing an empty list marks the display as shown too, so the "squat" call below is ignored
    // until a clear.
    actions.set_exercise_display(std::vector<std::string>{});
    EXPECT_EQ(repeats(), Value::object());
    pushes();
    actions.set_exercise_display(std::vector<std::string>{"squat"});
    EXPECT_EQ(pushes(), 0u);
}

TEST_F(ExerciseHandlersTest, ExerciseDisplayWithAnUnknownModeFailsAndCanBeShownLater) {
    ExerciseActions actions(display);
    testing::set_config("modules/body/mode", "swimming");
    try {
        actions.set_exercise_display();
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"JSON path does not exist"}));
    }
    EXPECT_EQ(pushes(), 0u);
    // The failed call must not have marked the display as shown, or this second call would be
    // ignored and push nothing.
    testing::set_config("modules/body/mode", "no_equipment");
    actions.set_exercise_display();
    EXPECT_EQ(pushes(), 1u);
}

// ---- extremity actions

TEST_F(ExerciseHandlersTest, ExtremityActionsActOnReachAndOnLeave) {
    ExtremityActions actions(circle_display);
    actions.set_extremity_circles(std::vector<std::string>{"up", "arm_left"});
    struct Case {
        const char* action;
        Lines on_reach, on_hold, on_leave;
    };
    // Only key_down acts while the target is touched: down on reach, again with each hold, up on
    // leave. key_press and the clicks wait for the leave and send then.
    const Case cases[] = {
        {"key_press", {}, {}, {"scan_code key_down space", "scan_code key_up space"}},
        {"key_down", {"scan_code key_down space"}, {"scan_code key_down space", "scan_code key_down space"},
         {"scan_code key_up space"}},
        {"left_click", {}, {}, {"scan_code mouse left"}},
        {"right_click", {}, {}, {"scan_code mouse right"}},
        {"jump", {}, {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        actions.trigger_action("up", c.action, n, "space");
        EXPECT_EQ(circles()["up"], circle(320, 60, true, n));
        EXPECT_EQ(sent(), c.on_reach);
        actions.held_action(c.action, "space");
        actions.held_action(c.action, "space");
        EXPECT_EQ(sent(), c.on_hold);
        // Leaving counts one more than reaching: in the first case the circle is active with 0
        // repeats and then inactive with 1, and the next case starts from that 1.
        actions.release_action("up", c.action, ++n, "space");
        EXPECT_EQ(circles()["up"], circle(320, 60, false, n));
        EXPECT_EQ(sent(), c.on_leave);
    }
}

TEST_F(ExerciseHandlersTest, ExtremityCirclesAreShownOnceUntilCleared) {
    ExtremityActions actions(circle_display);
    actions.set_extremity_circles();  // the activated triggers, in document order
    EXPECT_EQ(circles(), (Value{{"up", circle(320, 60, false, 0)}, {"arm_left", circle(80, 200, false, 0)}}));
    actions.set_extremity_circles(std::vector<std::string>{"arm_right"});
    EXPECT_EQ(pushes(), 1u);
    actions.clear_extremity_circles();
    EXPECT_EQ(circles(), Value::object());
    testing::set_config("body_gestures/extremity_triggers/arm_left/activated", false);
    actions.set_extremity_circles();
    EXPECT_EQ(circles(), (Value{{"up", circle(320, 60, false, 0)}}));
    actions.clear_extremity_circles();
    actions.set_extremity_circles(std::vector<std::string>{});
    pushes();
    actions.set_extremity_circles();
    EXPECT_EQ(pushes(), 0u);
}

// ---- walking

TEST_F(ExerciseHandlersTest, PlainWalkingHoldsTheCurrentKeyAndIgnoresWalkingNames) {
    ExtremityWalkingActions walking(display, circle_display);
    walking.set_displays();
    EXPECT_EQ(circles(), (Value{{"up", circle(320, 60, false, 0)},
                                {"arm_left", circle(80, 200, false, 0)},
                                {"arm_right", circle(560, 240, false, 0)}}));
    // The circles are pushed first and the walking count last, an order the failing case further
    // down relies on.
    EXPECT_EQ(view.pushes.at(view.pushes.size() - 1).name, "exercise_display_element");
    EXPECT_EQ(repeats().dump(), R"({"walking":0})");
    pushes();

    // A walking name is passed over without a push or an error. For the arm names below only the
    // circle changes; no key is sent.
    walking.extremity_trigger_action("walking_left", 0);
    EXPECT_EQ(pushes(), 0u);
    walking.extremity_trigger_action("arm_left", 2);
    EXPECT_EQ(circles()["arm_left"], circle(80, 200, true, 2));
    walking.extremity_release_action("arm_right", 3);
    EXPECT_EQ(circles()["arm_right"], circle(560, 240, false, 3));
    EXPECT_TRUE(sent().empty());

    walking.walking_trigger_action(0, "a");
    EXPECT_EQ(repeats().dump(), R"({"walking":0})");
    walking.held_action("a");
    // One key_down comes from the trigger and one from the hold; the count of 0 is no reason to
    // hold the key back.
    EXPECT_EQ(sent(), (Lines{"scan_code key_down a", "scan_code key_down a"}));
    walking.walking_release_action("a");
    EXPECT_EQ(sent(), (Lines{"scan_code key_up a"}));
}

TEST_F(ExerciseHandlersTest, GameWalkingSendsKeyListsAndButtonKeys) {
    GamingExtremityWalkingActions walking(display, circle_display);
    walking.set_displays();
    EXPECT_EQ(circles().size(), 6u);
    EXPECT_EQ(circles().begin().key(), "left_walking");

    // Here a circle may carry a key, held from reach to leave. Without one, as for "left_walking"
    // below, only the circle changes.
    walking.extremity_trigger_action("start_key", 0, "enter");
    EXPECT_EQ(circles()["start_key"], circle(560, 80, true, 0));
    EXPECT_EQ(sent(), (Lines{"scan_code key_down enter"}));
    walking.extremity_release_action("start_key", 1, "enter");
    EXPECT_EQ(circles()["start_key"], circle(560, 80, false, 1));
    EXPECT_EQ(sent(), (Lines{"scan_code key_up enter"}));
    walking.extremity_trigger_action("left_walking", 4);
    EXPECT_EQ(circles()["left_walking"], circle(80, 200, true, 4));
    EXPECT_TRUE(sent().empty());

    walking.walking_trigger_action(5, {});
    EXPECT_EQ(repeats().dump(), R"({"walking":5})");
    EXPECT_TRUE(sent().empty());
    walking.walking_trigger_action(6, {"a", "w"});
    walking.held_action({"a", "w"});
    EXPECT_EQ(sent(), (Lines{"scan_code key_down a", "scan_code key_down a", "scan_code key_down w",
                             "scan_code key_down w"}));
    // The release sends key_up for the keys it is given, not just for those the walk pressed:
    // "enter" was let up before and goes up again.
    walking.walking_release_action({"a", "w", "enter"});
    EXPECT_EQ(sent(), (Lines{"scan_code key_up a", "scan_code key_up enter", "scan_code key_up w"}));
}

TEST_F(ExerciseHandlersTest, WalkingDisplaysAreShownOnceAndClearingSendsNoKey) {
    ExtremityWalkingActions walking(display, circle_display);
    walking.clear_display();
    EXPECT_EQ(pushes(), 0u);
    walking.set_displays();
    walking.walking_trigger_action(3, "w");
    walking.extremity_trigger_action("up", 1);
    pushes();
    walking.set_displays();  // shown already: neither display is called
    EXPECT_EQ(pushes(), 0u);

    // Takes the earlier key_down of "w" out of the log, so that the check after the clear sees
    // only what the clear itself sends.
    sent();
    walking.clear_display();
    EXPECT_EQ(pushes(), 2u);
    EXPECT_TRUE(sent().empty());  // the walking key stays down
    walking.walking_trigger_action(4, "w");
    EXPECT_EQ(repeats().dump(), R"({"walking":4})");
    // After a clear the displays start from 0 again: "up" loses its activation and its count of 1,
    // and walking its 4.
    walking.set_displays();
    EXPECT_EQ(circles()["up"], circle(320, 60, false, 0));
    EXPECT_EQ(repeats().dump(), R"({"walking":0})");
}

TEST_F(ExerciseHandlersTest, WalkingDisplaysWithABadTargetFailBeforeTheCount) {
    ExtremityWalkingActions walking(display, circle_display);
    // set_displays does the circles first, and the single coordinate makes them throw before the
    // exercise display is reached.
    testing::set_config("body_gestures/extremity_triggers/up/coordinates", Value::array({1}));
    EXPECT_THROW(walking.set_displays(), TypeError);
    // Both flags stay false, so a later call is not mistaken for a repeat and ignored.
    EXPECT_FALSE(walking.displays()._circles_displaying);
    EXPECT_FALSE(walking.displays()._exercises_displaying);
    EXPECT_EQ(pushes(), 0u);  // the walking count was not shown either
}

}  // namespace
}  // namespace velquin
