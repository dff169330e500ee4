/*
 * Runs scripted pinches through the click, exclusive click and touch events and compares the calls
 * they make with an expected log. A log entry is the frame number, a colon and the trigger name,
 * with arguments in brackets. Each row builds a fresh event and passes it to run, which binds the
 * listed triggers, adds the event, plays the frames and may remove it. Frames are counted from 1,
 * and a removal logs under the number after the last frame.
 */
#include <gtest/gtest.h>

#include "frame_harness.hpp"
#include "gesture_events/click_press_event.hpp"
#include "gesture_events/touch_press_event.hpp"

namespace velquin::testing {
namespace {

using Log = std::vector<std::string>;

// Frames of a script, then an optional removal of the event.
struct Script {
    std::vector<Frame> frames;
    // With two frames played, the calls made by the removal appear as frame 3.
    bool remove_after = false;
};

// Bindings and parts are in place before add, and add before the first frame. The event starts
// with no gesture active; the test that needs one already held drives FrameDriver itself.
Log run(SimpleGestureEvent& event, const std::vector<std::string>& bound,
        const BodypartNames& parts, const Script& script) {
    FakeClock clock;
    FrameDriver d(event, clock);
    d.bind(bound).parts(parts);
    d.add();
    for (const auto& f : script.frames) d.frame(f);
    if (script.remove_after) d.remove();
    return d.log();
}

// A table row: which triggers are bound, the script, the expected calls.
struct Case {
    const char* name;
    // Only bound triggers can show up in the log, so a row can leave one out to see how the event
    // behaves without it.
    std::vector<std::string> bound;
    Script script;
    Log expected;
};

const Frame kNone = {};
const Frame kRight = {{"Right", "index_pinch"}};
const Frame kLeft = {{"Left", "index_pinch"}};
const Frame kBoth = {{"Right", "index_pinch"}, {"Left", "index_pinch"}};

TEST(ClickPressEvent, OneActionPerHold) {
    // The action starts in the first held frame and is not repeated. Release comes in the first
    // frame without the gesture: five held frames and two empty ones give a click in 1, release in
    // 6 and nothing in 7. Press is called only where click is unbound, and also just once.
    const std::vector<Case> cases = {
        {"click once, release at the end", {"click", "release"}, {kRight * 5 + kNone * 2},
         {"1:click", "6:release"}},
        {"press is never called beside click", {"click", "press", "release"}, {kRight * 2 + kNone * 1},
         {"1:click", "3:release"}},
        {"press and release make a drag", {"press", "release"}, {kRight * 2 + kNone * 1},
         {"1:press", "3:release"}},
        {"release alone still ends the action", {"release"}, {kRight * 2 + kNone * 1},
         {"3:release"}},
        {"a one-frame pinch", {"click", "release"}, {{kRight, kNone}}, {"1:click", "2:release"}},
        {"two holds, two actions", {"click", "release"}, {{kRight, kNone, kRight, kNone}},
         {"1:click", "2:release", "3:click", "4:release"}},
        {"the other hand is not watched", {"click", "release"}, {kLeft * 3 + kNone * 1}, {}},
        {"removal while held releases", {"press", "release"}, {kRight * 2, true}, {"1:press", "3:release"}},
        {"removal while held, nothing but release bound", {"release"}, {kRight * 1, true}, {"2:release"}},
        {"removal while idle calls nothing", {"click", "release"}, {{kRight, kNone}, true},
         {"1:click", "2:release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickPressEvent event("index_pinch");
        // Only the right hand is given a part, which is why the row with left pinches expects an
        // empty log.
        EXPECT_EQ(run(event, c.bound, {{"Right", "hand"}}, c.script), c.expected);
    }
}

TEST(ClickPressEvent, AddedWhileTheGestureIsHeldClicksInItsFirstFrame) {
    ClickPressEvent event("index_pinch");
    FakeClock clock;
    FrameDriver d(event, clock);
    d.bind({"click", "release"}).parts({{"Right", "hand"}});
    d.add(kRight, 10);
    // The event is active as soon as it is added, yet its click waits for the first frame and is
    // logged as 1.
    EXPECT_TRUE(d.active());
    d.frame(kRight);
    d.frame(kNone);
    EXPECT_EQ(d.log(), (Log{"1:click", "2:release"}));
    EXPECT_FALSE(d.active());
}

TEST(SingleHandExclusiveClickPressEvent, TheOffHandSuppresses) {
    struct Case {
        const char* name;
        Script script;
        Log expected;
    };
    // Suppression delays both ends of an action. In the first row the left hand blocks frames 2
    // and 3, so the click comes in 4. In the second the right hand ends in 3, but release waits
    // until the left lets go in 5. A left hand that comes and goes during a hold causes no second
    // click, and removal releases even while suppressed.
    const std::vector<Case> cases = {
        {"off hand first: nothing until it lets go", {{kLeft, kBoth, kBoth, kRight, kNone}},
         {"4:click", "5:release"}},
        {"off hand joins a held action, hand ends first", {{kRight, kBoth, kLeft, kLeft, kNone}},
         {"1:click", "5:release"}},
        {"off hand joins a held action and lets go first", {{kRight, kBoth, kRight, kNone}},
         {"1:click", "4:release"}},
        {"removed while suppressed and held", {{kRight, kBoth}, true}, {"1:click", "3:release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleHandExclusiveClickPressEvent event("index_pinch");
        EXPECT_EQ(run(event, {"click", "release"}, {{"Right", "hand"}, {"Left", "off_hand"}}, c.script),
                  c.expected);
    }
}

TEST(TouchPressEvent, OneAndTwoContacts) {
    // The left hand's index_tip is the point that press is expected to receive while both hands
    // pinch.
    const Frame both_at = {{"Right", "index_pinch"}, {"Left", "index_pinch", Hand().set("index_tip", 0.3, 0.4)}};
    const Frame both_moved = {{"Right", "index_pinch"},
                              {"Left", "index_pinch", Hand().set("index_tip", 0.35, 0.45)}};
    // Unlike ClickPressEvent, press is called in each held frame and also beside click, after it
    // in the first frame. Its argument is null while the left hand is not pinching. The right hand
    // alone decides start and end: once it lets go, a left pinch that goes on makes no further
    // calls.
    const std::vector<Case> cases = {
        {"dominant hand alone", {"click", "press", "release"}, {kRight * 3 + kNone * 1},
         {"1:click", "1:press(null)", "2:press(null)", "3:press(null)", "4:release"}},
        {"off hand joins and leaves", {"click", "press", "release"}, {{kRight, both_at, both_moved, kRight, kNone}},
         {"1:click", "1:press(null)", "2:press([0.3,0.4])", "3:press([0.35,0.45])", "4:press(null)",
          "5:release"}},
        {"both from the first frame", {"click", "press", "release"}, {{both_at, kNone}},
         {"1:click", "1:press([0.3,0.4])", "2:release"}},
        {"off hand alone does nothing", {"click", "press", "release"}, {kLeft * 3}, {}},
        {"dominant hand lets go first", {"click", "press", "release"}, {{both_at, kLeft, kLeft, kNone}},
         {"1:click", "1:press([0.3,0.4])", "2:release"}},
        {"press unbound", {"click", "release"}, {{kRight, both_at, kNone}}, {"1:click", "3:release"}},
        {"removal while held", {"click", "release"}, {{kRight}, true}, {"1:click", "2:release"}},
        {"removal while idle", {"click", "release"}, {{kLeft}, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TouchPressEvent event("index_pinch");
        EXPECT_EQ(run(event, c.bound, {{"Right", "dom_hand"}, {"Left", "off_hand"}}, c.script), c.expected);
    }
}

}  // namespace
}  // namespace velquin::testing
