#include "gesture_events/nose_zoom_event.hpp"

#include <algorithm>

namespace velquin {

// Shares its hold-off with the hand zoom event, which also needs at least two frames.
NoseZoomEvent::NoseZoomEvent(const EventContext& context)
    : NoseOffsetEvent("zoom", "nose_zoom_in_gesture", "nose_zoom_out_gesture",
                      std::max(2, context.config.integer("events/zoom/frames_for_switch"))) {}

}  // namespace velquin
