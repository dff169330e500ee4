#pragma once
// One held hand gesture as one button action: click (or press) when it starts, release when it
// ends; the exclusive variant stays out while the other hand makes the same gesture.
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class ClickPressEvent : public SimpleGestureEvent {
public:
    explicit ClickPressEvent(const std::string& gesture_type,
                             const NameSet& additional_bodypart_types = {});

    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;

    bool _click_held = false;
    std::string _gesture_type;
};

class SingleHandExclusiveClickPressEvent : public ClickPressEvent {
public:
    explicit SingleHandExclusiveClickPressEvent(const std::string& gesture_type);

protected:
    void _check_state() override;
};

}  // namespace velquin
