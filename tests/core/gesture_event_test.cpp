#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/gesture_event.hpp"
#include "core/model.hpp"

using namespace velquin;

namespace {

// Implements nothing but the constructor.
struct BareEvent : GestureEvent {
    BareEvent() : GestureEvent({"facing_camera"}, {"move"}, {"hand"}) {}
};

TEST(GestureEventTest, AbstractOperationsFailWithoutAMessage) {
    BareEvent event;
    const std::vector<std::function<void()>> calls{
        [&] { event.set_trigger_functions({}); }, [&] { event.set_bodypart_names({}); },
        [&] { event.update(); }, [&] { event.get_state(); },
        [&] { event.notify_gesture_activated(nullptr); },
        [&] { event.notify_gesture_deactivated(nullptr); }};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " did not fail";
        } catch (const NotImplementedError& e) {
            EXPECT_TRUE(e.parts().empty()) << "call " << i;
        }
    }
    event.set_up();
    event.force_deactivate();
    EXPECT_EQ(event.get_all_used_gestures(), NameSet{"facing_camera"});
    EXPECT_EQ(event.get_event_trigger_types(), NameSet{"move"});
    EXPECT_EQ(event.get_bodypart_types(), NameSet{"hand"});
}

// Overrides neither hook: can be added to and removed from a model.
struct QuietEvent : BareEvent {
    bool get_state() override { return false; }
    void notify_gesture_activated(const GesturePtr&) override {}
};

TEST(GestureEventTest, AnEventWithTheEmptyHooksCanBeAddedAndRemoved) {
    Model model;
    model.switch_events({}, EventMap{{"quiet", std::make_shared<QuietEvent>()}});
    EXPECT_EQ(model.events().size(), 1u);
    // Its gesture has no definition in any module, so the sweep reports it; the event is gone.
    EXPECT_THROW(model.switch_events({"quiet"}, {}), RuntimeError);
    EXPECT_TRUE(model.events().empty());
}

}  // namespace
