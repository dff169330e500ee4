#pragma once
// What the nose scroll and nose zoom events share: while one of their two gestures is held long
// enough, the nose's offset from the frame centre becomes a speed, and speeds near zero are dropped.
#include <string>

#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class NoseOffsetEvent : public SimpleGestureEvent {
public:
    void update() override;
    NameSet get_required_trigger_types() const override { return _event_trigger_types; }

protected:
    NoseOffsetEvent(std::string trigger_type, std::string first_gesture, std::string second_gesture,
                    double n_frames_for_switch);
    void _check_state() override;
    // The first gesture when it is present, otherwise the second.
    const std::string& _get_active_gesture() const;
    // The nose point coordinate the speed comes from, of the active gesture's latest position.
    double _get_nose_position(int axis) const;
    virtual double _speed() const = 0;

    double _n_frames_for_switch;

private:
    std::string _trigger_type;
    std::string _first_gesture;
    std::string _second_gesture;
};

}  // namespace velquin
