/*
 * Plays scripted frames into the idle, combination, keyboard and click events and compares the
 * triggers they send with an expected log. A table case gives the settings, the frames and the
 * log, and drive runs them through a fresh event and clock. Log entries carry the frame number, so
 * the cases fix when a trigger fires as well as which one and with what arguments.
 */
#include <gtest/gtest.h>

#include "frame_harness.hpp"
#include "gesture_events/gestures_active_event.hpp"
#include "gesture_events/idle_state_change_event.hpp"
#include "gesture_events/keyboard_active_event.hpp"
#include "gesture_events/keyboard_click_event.hpp"

namespace velquin::testing {
namespace {

using Log = std::vector<std::string>;

// Takes one event through its life: triggers and body part names are set first, then the event is
// added, then the frames run. A log entry starts with the number of its frame, and a removal
// counts as one more, so after three frames its entries start with 4.
Log drive(SimpleGestureEvent& event, FakeClock& clock, const std::vector<std::string>& bound,
          const BodypartNames& parts, const std::vector<Frame>& frames, bool remove_after = false) {
    FrameDriver d(event, clock);
    d.bind(bound).parts(parts);
    d.add();
    for (const auto& f : frames) d.frame(f);
    if (remove_after) d.remove();
    return d.log();
}

// An empty frame holds no gesture, so whatever was held before ends there. Multiplying repeats a
// frame and adding joins the runs: kAway * 2 + kFacing * 1 is three frames.
const Frame kAway = {};
const Frame kFacing = {{"Right", "facing_camera"}};

// An event that is not idle counts frames without the facing gesture, and an idle one counts
// frames with it; a frame of the other sort clears the count. In the interruption case frames 1
// and 2 are lost at frame 3, and frames 4 to 6 make up the three. On the idle side frames 3 and 4
// are lost at frame 5, and frames 6 to 8 fire active.
TEST(IdleStateChangeEvent, CountsConsecutiveFrames) {
    struct Case {
        const char* name;
        bool currently_idle;
        int frames_for_switch;
        std::vector<Frame> frames;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"idle after the count, and again after each further count", false, 3, kAway * 7, {"3:idle", "6:idle"}},
        {"a count of one fires every live frame", false, 1, kAway * 2 + kFacing * 1 + kAway * 1,
         {"1:idle", "2:idle", "4:idle"}},
        {"a count of zero never fires", false, 0, kAway * 4, {}},
        {"an interruption starts the count again", false, 3, kAway * 2 + kFacing * 1 + kAway * 3, {"6:idle"}},
        {"the idle side counts only facing frames", true, 3, kAway * 2 + kFacing * 2 + kAway * 1 + kFacing * 3,
         {"8:active"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        // The count comes from the configuration, so a case changes its own copy and leaves the
        // others alone.
        Value config = base_config();
        config["events"]["idle_state_change"]["frames_for_switch"] = c.frames_for_switch;
        IdleStateChangeEvent event(c.currently_idle, context_with(config, clock));
        EXPECT_EQ(drive(event, clock, {"active", "idle"}, {{"Right", "hand"}}, c.frames), c.expected);
    }
}

TEST(IdleStateChangeEvent, EitherHandEndingEmptiesASharedSlot) {
    FakeClock clock;
    IdleStateChangeEvent event(false, context_with(base_config(), clock));
    const Frame both = {{"Right", "facing_camera"}, {"Left", "facing_camera"}};
    // Both names share the hand slot. The left gesture ends on frame 3 and empties the slot
    // although the right hand still faces the camera, so frames 3, 4 and 5 count as away and idle
    // fires on 5.
    EXPECT_EQ(drive(event, clock, {"idle"}, {{"Right", "hand"}, {"Left", "hand"}}, both * 2 + kFacing * 3),
              (Log{"5:idle"}));
}

// The count runs from the start of the latest desired gesture, and the trigger goes out on the
// frame where it equals frames_nr, provided no unwanted gesture is held. With fist_not_off and 3,
// a break on frame 2 is over by frame 3, which fires. A break over frames 2 to 4 hides the
// matching frame, and by frame 5 the count is past 3, so nothing is sent.
TEST(GesturesActiveEvent, FiresWhenTheCombinationHasHeld) {
    using D = GesturesActiveEvent::DesiredStates;
    const D fist = {{"dom_hand", {{"fist", true}}}};
    const D fist_and_pinch = {{"dom_hand", {{"fist", true}, {"pinch", true}}}};
    // False asks for absence: a fist of the off hand holds the trigger back, but it does not
    // restart the count of the wanted fist.
    const D fist_not_off = {{"dom_hand", {{"fist", true}}}, {"off_hand", {{"fist", false}}}};
    const D both_fists = {{"dom_hand", {{"fist", true}}}, {"off_hand", {{"fist", true}}}};
    const Frame dom_fist = {{"Right", "fist"}};
    const Frame dom_both = {{"Right", "fist"}, {"Right", "pinch"}};
    const Frame two_fists = {{"Right", "fist"}, {"Left", "fist"}};
    struct Case {
        const char* name;
        D desired;
        int frames_nr;
        std::vector<Frame> frames;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"one frame: fires as the gesture starts, once", fist, 1, dom_fist * 4, {"1:active"}},
        {"counts from the later gesture", fist_and_pinch, 3, dom_fist * 2 + dom_both * 4, {"5:active"}},
        {"a desired gesture ending restarts its count", fist, 3, dom_fist * 2 + kAway * 1 + dom_fist * 3,
         {"6:active"}},
        {"a short break by an unwanted gesture still fires", fist_not_off, 3, dom_fist * 1 + two_fists * 1 + dom_fist * 2,
         {"3:active"}},
        {"a long break lets the count pass", fist_not_off, 3, dom_fist * 1 + two_fists * 3 + dom_fist * 2, {}},
        {"a count of zero never fires", fist, 0, dom_fist * 3, {}},
        {"one name under two types needs both", both_fists, 2, dom_fist * 2 + two_fists * 2, {"4:active"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        GesturesActiveEvent event(c.desired, c.frames_nr);
        EXPECT_EQ(drive(event, clock, {"active"}, {{"Right", "dom_hand"}, {"Left", "off_hand"}}, c.frames),
                  c.expected);
    }
}

// move is sent on frames without a facing hand too, with an empty map, so the receiver learns that
// the fingertips are gone. Removing the event sends clear, logged here as 4 after three frames.
TEST(KeyboardActiveEvent, FingertipsOfFacingHands) {
    // These coordinates are exact binary fractions, so they appear in the log without rounding
    // noise.
    const Hand typing = Hand().set("index_tip", 0.25, 0.5).set("middle_tip", 0.375, 0.5);
    const Frame dom = {{"Right", "facing_camera", typing}};
    const Frame both = {{"Right", "facing_camera", typing}, {"Left", "facing_camera", typing}};
    const std::string tips = "[[0.25,0.5,index_tip],[0.375,0.5,middle_tip]]";
    FakeClock clock;
    KeyboardActiveEvent event(context_with(base_config(), clock));
    EXPECT_EQ(drive(event, clock, {"move", "clear"}, {{"Right", "dom_hand"}, {"Left", "off_hand"}},
                    {kAway, dom, both}, true),
              (Log{"1:move({})", "2:move({dom_hand:" + tips + "})",
                   "3:move({dom_hand:" + tips + ",off_hand:" + tips + "})", "4:clear"}));
}

TEST(KeyboardActiveEvent, FingerListIsCheckedAndDeduplicated) {
    FakeClock clock;
    Value config = base_config();
    // A finger named twice must still give one fingertip in the map.
    config["events"]["keyboard"]["landmarks"] = {"index", "index"};
    KeyboardActiveEvent event(context_with(config, clock));
    EXPECT_EQ(drive(event, clock, {"move", "clear"}, {{"Right", "dom_hand"}, {"Left", "off_hand"}},
                    {{{"Right", "facing_camera", Hand().set("index_tip", 0.25, 0.5)}}}),
              (Log{"1:move({dom_hand:[[0.25,0.5,index_tip]]})"}));

    // wrist is a landmark but not a finger, so the constructor refuses the list before any frame
    // is seen.
    config["events"]["keyboard"]["landmarks"] = {"index", "wrist"};
    EXPECT_THROW(KeyboardActiveEvent(context_with(config, clock)), ValueError);
}

// click is repeated on every frame a pinch is held and carries the seconds since it began, 0 on
// the first frame and 0.05 more on each later one. release follows once, on the frame where the
// pinch ends or when the event is removed.
TEST(KeyboardClickEvent, ClicksWhileHeldAndReleasesOnce) {
    const Frame index = {{"Right", "index_pinch"}};
    const Frame two_fingers = {{"Right", "index_pinch"}, {"Right", "middle_pinch"}};
    const Frame two_hands = {{"Right", "index_pinch"}, {"Left", "index_pinch"}};
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        bool remove_after;
        Log expected;
    };
    // Hands and fingers are timed apart. In the two finger case the middle pinch ends on frame 2,
    // which still clicks for the index finger and then releases the middle one. Within a frame the
    // clicks come before the releases.
    const std::vector<Case> cases = {
        {"five frames held", index * 5 + kAway * 2, false,
         {"1:click(dom_hand,index_pinch,0)", "2:click(dom_hand,index_pinch,0.05)",
          "3:click(dom_hand,index_pinch,0.1)", "4:click(dom_hand,index_pinch,0.15)",
          "5:click(dom_hand,index_pinch,0.2)", "6:release(dom_hand,index_pinch)"}},
        {"two fingers of one hand", two_fingers * 1 + index * 1 + kAway * 1, false,
         {"1:click(dom_hand,index_pinch,0)", "1:click(dom_hand,middle_pinch,0)",
          "2:click(dom_hand,index_pinch,0.05)", "2:release(dom_hand,middle_pinch)",
          "3:release(dom_hand,index_pinch)"}},
        {"the same finger on both hands", two_hands * 1 + kAway * 1, false,
         {"1:click(dom_hand,index_pinch,0)", "1:click(off_hand,index_pinch,0)", "2:release(dom_hand,index_pinch)",
          "2:release(off_hand,index_pinch)"}},
        {"nothing held sends nothing", kAway * 3, false, {}},
        {"removal releases what is held", two_hands * 1, true,
         {"1:click(dom_hand,index_pinch,0)", "1:click(off_hand,index_pinch,0)", "2:release(dom_hand,index_pinch)",
          "2:release(off_hand,index_pinch)"}},
        {"removal after the release sends nothing more", index * 1 + kAway * 1, true,
         {"1:click(dom_hand,index_pinch,0)", "2:release(dom_hand,index_pinch)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        KeyboardClickEvent event(context_with(base_config(), clock));
        // The watched names are known before a trigger or body part name is set, and a name used
        // by both hands is listed once.
        EXPECT_EQ(event.get_all_used_gestures(), (NameSet{"index_pinch", "middle_pinch"}));
        EXPECT_EQ(drive(event, clock, {"click", "release"}, {{"Right", "dom_hand"}, {"Left", "off_hand"}}, c.frames,
                        c.remove_after),
                  c.expected);
    }
}

}  // namespace
}  // namespace velquin::testing
