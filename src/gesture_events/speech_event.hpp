#pragma once
// One spoken command: in the frame its speech gesture is held, calls the trigger named by the
// phrase, without arguments.
#include <string>

#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class GestureEvents;

class SpeechEvent : public SimpleGestureEvent {
public:
    explicit SpeechEvent(const std::string& phrase);

    void update() override;
    NameSet get_required_trigger_types() const override { return {_phrase}; }

protected:
    void _check_state() override;

    std::string _phrase;
};

// The speech event's registration.
void register_speech_events(GestureEvents& registry);

}  // namespace velquin
