// Registration of the events driven by hand gestures.
#include "gesture_events/click_press_event.hpp"
#include "gesture_events/event_args.hpp"
#include "gesture_events/gesture_events.hpp"
#include "gesture_events/gestures_active_event.hpp"
#include "gesture_events/hand_active_event.hpp"
#include "gesture_events/hand_depth_click_event.hpp"
#include "gesture_events/idle_state_change_event.hpp"
#include "gesture_events/keyboard_active_event.hpp"
#include "gesture_events/keyboard_click_event.hpp"
#include "gesture_events/palm_height_change_event.hpp"
#include "gesture_events/pen_drag_event.hpp"
#include "gesture_events/scroll_event.hpp"
#include "gesture_events/touch_press_event.hpp"
#include "gesture_events/zoom_event.hpp"

namespace velquin {

namespace {

// Converts the nested argument while checking each level, because the get<bool>() below needs a
// real boolean. For {"hand": {"x": true, "y": false}} the result holds one type with two gestures,
// and the false entry is kept since it demands that y be inactive.
GesturesActiveEvent::DesiredStates desired_states(const EventArgs& a) {
    const char* name = "desired_gesture_states";
    const char* kind = "a map of body-part types to maps of gesture names to true or false";
    Value v = a.value(name);
    if (!v.is_object()) a.wrong_kind(name, kind);
    GesturesActiveEvent::DesiredStates out;
    for (const auto& [type, states] : v.items()) {
        // A fault at an inner level is reported under the name of the whole argument, with the
        // same description of the expected shape.
        if (!states.is_object()) a.wrong_kind(name, kind);
        // Creates the entry even when the inner map is empty, so a type without gestures still
        // appears in the result.
        auto& inner = out[type];
        for (const auto& [gesture, desired] : states.items()) {
            if (!desired.is_boolean()) a.wrong_kind(name, kind);
            inner[gesture] = desired.get<bool>();
        }
    }
    return out;
}

// An event class without constructor arguments.
template <class Event, class... Extra>
EventFactory no_args(const char* type, Extra... extra) {
    // Extra is captured by value, so the factory owns its copy of the context and can run after
    // this function has returned. The type pointer is kept as it is and must outlive the factory,
    // which string literals do.
    return [type, extra...](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a(type, args, {});
        return std::make_unique<Event>(extra...);
    };
}

}  // namespace

// Ties each event name to a factory and to the argument counts its triggers are called with.
// KeyboardClickEvent, for example, passes body-part type, gesture name and time held to "click",
// hence 3, but only the first two to "release", hence 2. A change to the arguments in an event's
// update() needs the same change here.
void register_hand_events(GestureEvents& registry) {
    const EventContext& ctx = registry.context();

    // The additional body-part types default to an empty set, while gesture_type is read without a
    // default.
    registry.add("ClickPressEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ClickPressEvent", args, {"gesture_type", "additional_bodypart_types"});
        return std::make_unique<ClickPressEvent>(a.text("gesture_type"),
                                                 a.text_set("additional_bodypart_types", {}));
    }, TriggerCalls{{{"click", {0}}, {"press", {0}}, {"release", {0}}}});
    registry.add("SingleHandExclusiveClickPressEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("SingleHandExclusiveClickPressEvent", args, {"gesture_type"});
        return std::make_unique<SingleHandExclusiveClickPressEvent>(a.text("gesture_type"));
    }, TriggerCalls{{{"click", {0}}, {"press", {0}}, {"release", {0}}}});
    // Unlike the two click-press events above, "press" is listed with one argument here.
    registry.add("TouchPressEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("TouchPressEvent", args, {"gesture_type"});
        return std::make_unique<TouchPressEvent>(a.text("gesture_type"));
    }, TriggerCalls{{{"click", {0}}, {"press", {1}}, {"release", {0}}}});
    registry.add("KeyboardActiveEvent", no_args<KeyboardActiveEvent>("KeyboardActiveEvent", ctx),
                 TriggerCalls{{{"move", {1}}, {"clear", {0}}}});
    registry.add("KeyboardClickEvent", no_args<KeyboardClickEvent>("KeyboardClickEvent", ctx),
                 TriggerCalls{{{"click", {3}}, {"release", {2}}}});
    // Two counts are listed because "level_change" may be called with or without an argument. The
    // lambda copies the context, as the factories from no_args do.
    registry.add("PalmHeightChangeEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("PalmHeightChangeEvent", args, {"active_level"});
        return std::make_unique<PalmHeightChangeEvent>(a.optional_integer("active_level"), ctx);
    }, TriggerCalls{{{"level_change", {0, 1}}}});
    // With the default of false the event starts from an active hand and reports "idle"; true
    // makes it report "active".
    registry.add("IdleStateChangeEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("IdleStateChangeEvent", args, {"currently_idle"});
        return std::make_unique<IdleStateChangeEvent>(a.boolean("currently_idle", false), ctx);
    }, TriggerCalls{{{"active", {0}}, {"idle", {0}}}});
    registry.add("HandActiveEvent", no_args<HandActiveEvent>("HandActiveEvent"),
                 TriggerCalls{{{"move", {2}}}});
    registry.add("HandDepthClickEvent", no_args<HandDepthClickEvent>("HandDepthClickEvent", ctx),
                 TriggerCalls{{{"move", {2}}, {"click", {0}}}});
    registry.add("ScrollEvent", no_args<ScrollEvent>("ScrollEvent", ctx),
                 TriggerCalls{{{"scroll", {1}}}});
    registry.add("ZoomEvent", no_args<ZoomEvent>("ZoomEvent", ctx),
                 TriggerCalls{{{"zoom", {1}}}});
    // The default of 1 repeats the constructor's own default, so both ways of creating the event
    // agree. No context is captured because this constructor takes none.
    registry.add("GesturesActiveEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("GesturesActiveEvent", args, {"desired_gesture_states", "frames_nr"});
        return std::make_unique<GesturesActiveEvent>(desired_states(a), a.integer("frames_nr", 1));
    }, TriggerCalls{{{"active", {0}}}});
    // Only "update_pressure" carries a value; the other three triggers are called without
    // arguments.
    registry.add("PenDragEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("PenDragEvent", args, {"gesture_type"});
        return std::make_unique<PenDragEvent>(a.text("gesture_type"), ctx);
    }, TriggerCalls{{{"update", {0}}, {"update_pressure", {1}}, {"press", {0}}, {"release", {0}}}});
}

}  // namespace velquin
