#pragma once
// Synthetic touch from a pinch of the dominant hand, with a second contact following the off hand's
// index fingertip while the off hand makes the same pinch.
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class TouchPressEvent : public SimpleGestureEvent {
public:
    explicit TouchPressEvent(const std::string& gesture_type);

    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;

    std::string _gesture_type;
    std::map<std::string, bool> _click_held;  // only "dom_hand" is used
};

}  // namespace velquin
