/*
 * Supplies the scroll trigger, gestures and settings; with _change_direction 10, a nose height of
 * 0.7 gives speed 2.
 */
#include "gesture_events/nose_scroll_event.hpp"

namespace velquin {

NoseScrollEvent::NoseScrollEvent(const EventContext& context)
    : NoseOffsetEvent("scroll", "nose_scroll_up_gesture", "nose_scroll_down_gesture",
                      context.config.integer("events/nose_scroll/frames_for_switch")),
      _change_direction(context.config.number("events/nose_scroll/change_direction")) {}

}  // namespace velquin
