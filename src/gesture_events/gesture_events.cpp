/*
 * Keeps the table from event type names to the factories that build them and to the value counts
 * their triggers are called with. The constructor lets each group of events register itself
 * through add, which accepts only names from one fixed list. Later lookups differ on an
 * unregistered name: get_event throws, while trigger_calls answers with empty counts.
 */
#include "gesture_events/gesture_events.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "gesture_events/body_face_events.hpp"
#include "gesture_events/simple_gesture_event.hpp"
#include "gesture_events/speech_event.hpp"
#include "tools/config.hpp"

namespace velquin {

const std::vector<std::string>& GestureEvents::event_type_names() {
    static const std::vector<std::string> names = {
        "ClickPressEvent",
        "SingleHandExclusiveClickPressEvent",
        "TouchPressEvent",
        "KeyboardActiveEvent",
        "KeyboardClickEvent",
        "PalmHeightChangeEvent",
        "IdleStateChangeEvent",
        "HandActiveEvent",
        "HandDepthClickEvent",
        "ScrollEvent",
        "ExtremityTriggerEvent",
        "ZoomEvent",
        "ExerciseEvent",
        "ExtremityWalkingEvent",
        "GamingExtremityWalkingEvent",
        "SpeechEvent",
        "SmilingEvent",
        "FishFaceEvent",
        "NoseTrackingEvent",
        "NoseDirectionTrackingEvent",
        "OpenMouthEvent",
        "RaiseEyeBrowEvent",
        "GesturesActiveEvent",
        "PenDragEvent",
        "NoseDirectionTrackingEventNoseBox",
        "MoveNoseBoxEvent",
        "NoseScrollEvent",
        "NoseZoomEvent",
    };
    return names;
}

// context_ is set before the body runs, so the groups can read context() from the registry they
// are given.
GestureEvents::GestureEvents(EventContext context) : context_(std::move(context)) {
    register_hand_events(*this);
    register_speech_events(*this);
    // The body, face and speech event groups register here as they join.
    register_body_face_events(*this);
}

// A type listed in by_type uses its own counts alone; any_type, which may be empty, answers for
// the rest.
const std::set<std::size_t>& TriggerCalls::counts(const std::string& trigger_type) const {
    auto it = by_type.find(trigger_type);
    return it == by_type.end() ? any_type : it->second;
}

void GestureEvents::add(const std::string& name, EventFactory factory, TriggerCalls calls) {
    const auto& names = event_type_names();
    // Both checks run before either map changes, so a refused name leaves events_ and calls_ as
    // they were.
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw RuntimeError({"Attempt to register an unknown event type :", name});
    if (events_.count(name)) throw RuntimeError({"Event type registered twice :", name});
    events_.emplace(name, std::move(factory));
    calls_.emplace(name, std::move(calls));
}

const TriggerCalls& GestureEvents::trigger_calls(const std::string& name) const {
    // Static, because the fallback is returned by reference and must outlive the call.
    static const TriggerCalls none;
    auto it = calls_.find(name);
    return it == calls_.end() ? none : it->second;
}

const EventFactory& GestureEvents::get_event(const std::string& name) const {
    auto it = events_.find(name);
    if (it == events_.end()) throw RuntimeError({"Attempt to get an undefined event :", name});
    return it->second;
}

std::vector<std::string> GestureEvents::get_event_names() const {
    std::vector<std::string> out;
    // events_ would give alphabetical order; walking the fixed list keeps the table order and
    // skips names without a factory.
    for (const auto& name : event_type_names())
        if (events_.count(name)) out.push_back(name);
    return out;
}

void load_gesture_events() { Config::instance(); }

// An event that does not derive from SimpleGestureEvent passes without a check.
void GestureEvents::check_required_triggers(const GestureEvent& event, const std::string& event_name) {
    if (auto* simple = dynamic_cast<const SimpleGestureEvent*>(&event))
        simple->check_required_triggers(event_name);
}

}  // namespace velquin
