#pragma once
#include "gesture_events/gesture_events.hpp"

namespace velquin {

// The body and face gesture event classes' registrations.
void register_body_face_events(GestureEvents& registry);

}  // namespace velquin
