#pragma once
// Fires once when a combination of gestures, each desired active or not active on a body-part
// type, has held for a number of frames.
#include <map>

#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class GesturesActiveEvent : public SimpleGestureEvent {
public:
    // body-part type -> gesture name -> whether the gesture must be active
    using DesiredStates = std::map<std::string, std::map<std::string, bool>>;

    // Refuses a map that desires no gesture active: such a combination has nothing to count.
    explicit GesturesActiveEvent(const DesiredStates& desired_gesture_states, int frames_nr = 1);

    void update() override;
    NameSet get_required_trigger_types() const override { return {"active"}; }

    long long _get_frames_held() const;

protected:
    void _check_state() override;

    DesiredStates _desired_gesture_states;
    int _n_frames_for_switch;
};

}  // namespace velquin
