#pragma once
// Scrolls by the nose's height while a nose-scroll gesture is held.
#include "gesture_events/event_context.hpp"
#include "gesture_events/nose_offset_event.hpp"

namespace velquin {

class NoseScrollEvent : public NoseOffsetEvent {
public:
    explicit NoseScrollEvent(const EventContext& context);

protected:
    double _get_nose_yposition() const { return _get_nose_position(1); }
    double _speed() const override { return (_get_nose_yposition() - 0.5) * _change_direction; }

    double _change_direction;
};

}  // namespace velquin
