#pragma once
// Sorts the palm height into configured levels and reports a new level once the hand has stayed in
// it for a number of frames while the palm faces the camera.
#include <optional>
#include <vector>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class PalmHeightChangeEvent : public SimpleGestureEvent {
public:
    PalmHeightChangeEvent(std::optional<int> active_level, const EventContext& context);

    void set_up() override;
    void update() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return {"level_change"}; }

    int _get_level() const;

protected:
    void _check_state() override;

    std::vector<double> _palm_height_levels;
    int _n_frames_for_switch;
    std::optional<int> _active_level;
    std::optional<int> _prev_level;
    int _frame_count = 0;
};

}  // namespace velquin
