/*
 * Checks how a gesture event takes its trigger and body part maps, and how notifications then fill
 * and empty its slots. A small event that watches one gesture under two body part types is driven
 * by hand, without frames. The body part names go in first, because a notification is matched to a
 * slot through them. The slot pointers, the derived state and a count of state checks then show
 * what a notification did.
 */
#include <gtest/gtest.h>

#include "frame_harness.hpp"

namespace velquin::testing {
namespace {

// Active while either watched slot holds a gesture; fires "go" each update.
class TwoSlotEvent : public SimpleGestureEvent {
public:
    TwoSlotEvent() : SimpleGestureEvent({"pinch"}, {"go", "stop"}, {"dom_hand", "off_hand"}) {
        // A null entry declares the slot: the gesture is watched under that type, but none is held
        // yet.
        _gestures["dom_hand"]["pinch"] = nullptr;
        _gestures["off_hand"]["pinch"] = nullptr;
    }
    void update() override { _call("go"); }
    int checks = 0;
    Gesture* slot(const std::string& type) const { return _slot(type, "pinch"); }
    bool bound(const std::string& t) const { return _is_bound(t); }

protected:
    // The count tells a notification that was filtered out from one that was handled but left the
    // state as it was.
    void _check_state() override {
        ++checks;
        _state = slot("dom_hand") || slot("off_hand");
    }
};

TEST(SimpleGestureEvent, UndeclaredTriggerRefusesTheWholeMap) {
    TwoSlotEvent e;
    TriggerFunction f = [](const std::vector<Value>&) {};
    try {
        e.set_trigger_functions({{"go", f}, {"zoom", f}});
        FAIL() << "no error";
    } catch (const RuntimeError& err) {
        EXPECT_EQ(err.parts(), (std::vector<std::string>{"Unable to add trigger to event. ", "zoom",
                                                         " not defined in event class."}));
    }
    // go is declared, but it came in the same map as zoom, so a refused map must leave it unbound
    // as well.
    EXPECT_FALSE(e.bound("go"));
    e.set_trigger_functions({{"go", f}});
    EXPECT_TRUE(e.bound("go"));
    EXPECT_FALSE(e.bound("stop"));
}

TEST(SimpleGestureEvent, BodypartMapMustCoverEveryDeclaredType) {
    TwoSlotEvent e;
    try {
        // Two names may share a type, but here no name covers off_hand. The message lists the
        // distinct given types in sorted order, so dom_hand appears once.
        e.set_bodypart_names({{"Left", "dom_hand"}, {"Right", "dom_hand"}, {"body", "body"}});
        FAIL() << "no error";
    } catch (const RuntimeError& err) {
        EXPECT_EQ(err.parts(), (std::vector<std::string>{"Unable to add bodypart names to event. ",
                                                         "{'dom_hand', 'off_hand'}", " expected, but ",
                                                         "{'body', 'dom_hand'}", " given"}));
    }
    // Extra types pass, and a body-part type with no slots is ignored without failing.
    e.set_bodypart_names({{"Left", "off_hand"}, {"Right", "dom_hand"}, {"body", "head"}});
    FakeClock clock;
    // body maps to head, a type without slots, so the state is not even checked.
    e.notify_gesture_activated(make_gesture("pinch", "body", clock));
    EXPECT_EQ(e.checks, 0);
}

TEST(SimpleGestureEvent, NotificationsFilterByBodypartAndName) {
    TwoSlotEvent e;
    e.set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    FakeClock clock;
    auto right = make_gesture("pinch", "Right", clock);
    // fist is not watched and speech is not in the body part map, so neither of these two reaches
    // the state check.
    e.notify_gesture_activated(make_gesture("fist", "Right", clock));
    e.notify_gesture_activated(make_gesture("pinch", "speech", clock));
    EXPECT_EQ(e.checks, 0);
    e.notify_gesture_activated(right);
    EXPECT_EQ(e.slot("dom_hand"), right.get());
    EXPECT_EQ(e.checks, 1);
    EXPECT_TRUE(e.get_state());
}

TEST(SimpleGestureEvent, TwoNamesOnOneTypeShareTheSlot) {
    TwoSlotEvent e;
    e.set_bodypart_names({{"Right", "dom_hand"}, {"Left", "dom_hand"}, {"x", "off_hand"}});
    FakeClock clock;
    auto right = make_gesture("pinch", "Right", clock), left = make_gesture("pinch", "Left", clock);
    e.notify_gesture_activated(right);
    // Both names lead to dom_hand, so this overwrites the slot that the right hand filled.
    e.notify_gesture_activated(left);
    EXPECT_EQ(e.slot("dom_hand"), left.get());
    // The end of either empties the slot, whichever it held.
    e.notify_gesture_deactivated(right);
    EXPECT_EQ(e.slot("dom_hand"), nullptr);
    EXPECT_FALSE(e.get_state());
}

}  // namespace
}  // namespace velquin::testing
