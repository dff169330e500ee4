#pragma once
// The nose steers the pointer absolutely: every frame the nose is seen, its point in the camera
// frame goes to "move".
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class NoseTrackingEvent : public SimpleGestureEvent {
public:
    NoseTrackingEvent();

    void update() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    void _check_state() override;
};

}  // namespace velquin
