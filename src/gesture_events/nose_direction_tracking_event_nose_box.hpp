#pragma once
// The nose steers the pointer relatively while it is outside the nose box, and the box and the
// nose point are drawn every frame the nose is seen. The box centre is re-read every frame, since
// re-centring writes it into the shared configuration.
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class NoseDirectionTrackingEventNoseBox : public SimpleGestureEvent {
public:
    explicit NoseDirectionTrackingEventNoseBox(const EventContext& context);

    void update() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

    double nose_box_centre_X;
    double nose_box_centre_Y;

protected:
    void _check_state() override;

private:
    ConfigReader config;
    double _scaling_factor;
    double _nose_box_percentage_size;
};

}  // namespace velquin
