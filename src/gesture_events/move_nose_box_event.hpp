#pragma once
// Re-centres the nose box on the nose: once when the nose is first seen, then whenever the phrase
// is spoken while the nose is seen. The trigger type is the phrase itself.
#include <string>

#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class MoveNoseBoxEvent : public SimpleGestureEvent {
public:
    explicit MoveNoseBoxEvent(std::string phrase);

    void update() override;
    NameSet get_required_trigger_types() const override { return {_phrase}; }

    bool setup_nose_box_at_startup = true;

protected:
    void _check_state() override;

private:
    std::string _phrase;
};

}  // namespace velquin
