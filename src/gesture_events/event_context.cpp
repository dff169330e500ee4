/*
 * Leaves the clock at its system default and fills in the configuration reader.
 */
#include "gesture_events/event_context.hpp"

namespace velquin {

EventContext EventContext::system() {
    EventContext ctx;
    ctx.config = shared_config();
    return ctx;
}

}  // namespace velquin
