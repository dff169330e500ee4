#pragma once
// Reports the in-air keyboard's click gestures finger by finger and hand by hand: "click" every
// frame a gesture is held, "release" once when it ends or when the event is removed.
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class KeyboardClickEvent : public SimpleGestureEvent {
public:
    explicit KeyboardClickEvent(const EventContext& context);

    void update() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return {"click", "release"}; }

protected:
    void _check_state() override;
    void initialise_gestures();

    std::map<std::string, std::map<std::string, bool>> _click_held;
};

}  // namespace velquin
