/*
 * Stores an event's three name sets and gives its abstract operations throwing bodies, so a
 * subclass that omits one still compiles and fails only when that operation is called.
 */
#include "core/gesture_event.hpp"

#include "core/errors.hpp"

namespace velquin {

GestureEvent::GestureEvent(NameSet gesture_types, NameSet event_trigger_types,
                           NameSet bodypart_types)
    : _gesture_types(std::move(gesture_types)),
      _event_trigger_types(std::move(event_trigger_types)),
      _bodypart_types(std::move(bodypart_types)) {}

// Thrown without parts, the error's what() is an empty string; kind() still returns
// "not-implemented error".
void GestureEvent::set_trigger_functions(const TriggerFunctions&) { throw NotImplementedError(); }
void GestureEvent::set_bodypart_names(const BodypartNames&) { throw NotImplementedError(); }
void GestureEvent::update() { throw NotImplementedError(); }
bool GestureEvent::get_state() { throw NotImplementedError(); }
void GestureEvent::notify_gesture_activated(const GesturePtr&) { throw NotImplementedError(); }
void GestureEvent::notify_gesture_deactivated(const GesturePtr&) { throw NotImplementedError(); }

}  // namespace velquin
