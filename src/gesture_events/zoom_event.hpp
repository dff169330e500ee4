#pragma once
// Two-handed zoom: while both hands pinch, the change per frame of the distance between the index
// fingertips, in mean palm heights.
#include <optional>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ZoomEvent : public SimpleGestureEvent {
public:
    explicit ZoomEvent(const EventContext& context);

    void update() override;
    NameSet get_required_trigger_types() const override { return {"zoom"}; }

protected:
    void _check_state() override;
    long long _get_frames_held() const;
    // None when the two palm heights add up to zero.
    std::optional<double> _get_hands_dist() const;

    int _n_frames_for_switch;
    double _movement_threshold;
    std::optional<double> _last_hands_dist;
};

}  // namespace velquin
