#pragma once
// Zooms by the nose's sideways offset while a nose-zoom gesture is held.
#include "gesture_events/event_context.hpp"
#include "gesture_events/nose_offset_event.hpp"

namespace velquin {

class NoseZoomEvent : public NoseOffsetEvent {
public:
    explicit NoseZoomEvent(const EventContext& context);

protected:
    double _get_nose_xposition() const { return _get_nose_position(0); }
    double _speed() const override { return _get_nose_xposition() - 0.5; }
};

}  // namespace velquin
