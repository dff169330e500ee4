/*
 * Uses the phrase as gesture name, trigger type and slot key at once, so one string ties the
 * recognised speech to its action.
 */
#include "gesture_events/speech_event.hpp"

#include "gesture_events/event_args.hpp"
#include "gesture_events/gesture_events.hpp"

namespace velquin {

SpeechEvent::SpeechEvent(const std::string& phrase)
    : SimpleGestureEvent({phrase}, {phrase}, {"speech"}), _phrase(phrase) {
    _gestures["speech"][phrase] = nullptr;
}

void SpeechEvent::_check_state() { _state = _slot("speech", _phrase) != nullptr; }

// Does not look at the slot: calling this while the state is false would still fire the trigger.
void SpeechEvent::update() { _call_required(_phrase); }

void register_speech_events(GestureEvents& registry) {
    registry.add("SpeechEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("SpeechEvent", args, {"phrase"});
        return std::make_unique<SpeechEvent>(a.text("phrase"));
    }, TriggerCalls{{}, {0}});
}

}  // namespace velquin
