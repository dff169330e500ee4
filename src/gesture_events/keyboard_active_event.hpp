#pragma once
// Feeds the in-air keyboard every frame with the configured fingertips of each hand that faces the
// camera, and clears the keyboard when removed.
#include <vector>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class KeyboardActiveEvent : public SimpleGestureEvent {
public:
    explicit KeyboardActiveEvent(const EventContext& context);

    void update() override;
    void force_deactivate() override;
    NameSet get_required_trigger_types() const override { return {"clear", "move"}; }

    // body-part type -> list of distinct [x, y, landmark name] triples
    Value get_landmarks() const;

protected:
    void _check_state() override;

    std::map<std::string, std::vector<std::string>> _required_landmarks;
};

}  // namespace velquin
