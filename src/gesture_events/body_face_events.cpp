// Registration of the events driven by body and face gestures.
#include "gesture_events/body_face_events.hpp"

#include "gesture_events/event_args.hpp"
#include "gesture_events/exercise_event.hpp"
#include "gesture_events/extremity_trigger_event.hpp"
#include "gesture_events/extremity_walking_event.hpp"
#include "gesture_events/mouth_trigger_event.hpp"
#include "gesture_events/move_nose_box_event.hpp"
#include "gesture_events/nose_direction_tracking_event.hpp"
#include "gesture_events/nose_direction_tracking_event_nose_box.hpp"
#include "gesture_events/nose_scroll_event.hpp"
#include "gesture_events/nose_tracking_event.hpp"
#include "gesture_events/nose_zoom_event.hpp"

namespace velquin {

namespace {

// Makes a factory for an event built from the context alone. The lambda keeps the type name as a
// bare pointer, so it must outlive the factory, as the string literals passed below do; the
// context is copied.
template <class Event>
EventFactory no_args(const char* type, const EventContext& ctx) {
    return [type, ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        // Built only for its check: with an empty accepted list, any named argument is a TypeError
        // before the event exists.
        EventArgs a(type, args, {});
        return std::make_unique<Event>(ctx);
    };
}

// Makes a factory for an event with one optional argument, the key. The pointer and context are
// kept as in no_args.
template <class Event>
EventFactory with_key(const char* type, const EventContext& ctx) {
    return [type, ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a(type, args, {"key"});
        std::optional<std::string> key;
        // A key left out and a key given as null both leave the optional empty, so the event gets
        // no key of its own. Any other value must be a text, or text() throws a TypeError.
        if (a.has("key") && !a.value("key").is_null()) key = a.text("key");
        return std::make_unique<Event>(ctx, key);
    };
}

// The mouth and eyebrow events share this table: three trigger names, each called with no values.
const TriggerCalls MOUTH_CALLS{{{"click", {0}}, {"press", {0}}, {"release", {0}}}};

// The game variant may name the key of an extremity as a third value.
TriggerCalls walking_calls(std::set<std::size_t> extremity_counts) {
    // Each entry pairs a trigger name with the argument counts its event may pass. Only the two
    // extremity triggers vary: {2} allows exactly two values, {2, 3} allows the third as well.
    return TriggerCalls{{{"set_displays", {0}},
                         {"walking_triggered", {2}},
                         {"extremity_triggered", extremity_counts},
                         {"held", {1}},
                         {"walking_released", {1}},
                         {"extremity_released", extremity_counts},
                         {"clear", {0}}}};
}

}  // namespace

// Gives the registry one factory per event name, together with the trigger calls that event makes.
// Nothing is constructed here; the arguments are checked each time a factory runs. The name given
// to add and the one given to EventArgs are written separately, so a rename must change both for
// errors to name the right event.
void register_body_face_events(GestureEvents& registry) {
    // This is a reference, but the lambdas below that capture it hold copies made at registration.
    // The clock inside is a pointer, so the clock must outlive the registry's factories.
    const EventContext& ctx = registry.context();

    registry.add("ExtremityTriggerEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExtremityTriggerEvent", args, {"extremity_name"});
        return std::make_unique<ExtremityTriggerEvent>(a.text("extremity_name"), ctx);
    }, TriggerCalls{{{"set_extremity_circles", {0}}, {"triggered", {4}}, {"held", {2}}, {"released", {4}}, {"clear", {0}}}});
    // The counts must follow the calls in ExerciseEvent: triggered passes five values (name, count
    // match, action type, repeats, key), while held and released pass the action type and the key.
    // A change to those calls needs the same change here.
    registry.add("ExerciseEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExerciseEvent", args, {"exercise_name", "mode"});
        return std::make_unique<ExerciseEvent>(a.text("exercise_name"), a.text("mode"), ctx);
    }, TriggerCalls{{{"set_exercise_display", {0}}, {"triggered", {5}}, {"held", {2}}, {"released", {2}}, {"clear", {0}}}});
    // Both sets are optional. The defaults apply only when an argument is left out; an empty list
    // is taken as given and yields an empty set.
    registry.add("ExtremityWalkingEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExtremityWalkingEvent", args, {"gesture_types", "event_trigger_types"});
        return std::make_unique<ExtremityWalkingEvent>(
            ctx, a.text_set("gesture_types", ExtremityWalkingEvent::default_gesture_types()),
            a.text_set("event_trigger_types", ExtremityWalkingEvent::default_event_trigger_types()));
    }, walking_calls({2}));
    registry.add("GamingExtremityWalkingEvent",
                 no_args<GamingExtremityWalkingEvent>("GamingExtremityWalkingEvent", ctx),
                 walking_calls({2, 3}));
    registry.add("SmilingEvent", with_key<SmilingEvent>("SmilingEvent", ctx),
                 MOUTH_CALLS);
    registry.add("FishFaceEvent", with_key<FishFaceEvent>("FishFaceEvent", ctx),
                 MOUTH_CALLS);
    // Written out instead of using no_args because this event's constructor takes no context. The
    // EventArgs object still rejects any argument.
    registry.add("NoseTrackingEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("NoseTrackingEvent", args, {});
        return std::make_unique<NoseTrackingEvent>();
    }, TriggerCalls{{{"move", {2}}, {"level_change", {0}}}});
    registry.add("NoseDirectionTrackingEvent",
                 no_args<NoseDirectionTrackingEvent>("NoseDirectionTrackingEvent", ctx),
                 TriggerCalls{{{"move", {2}}}});
    registry.add("OpenMouthEvent", with_key<OpenMouthEvent>("OpenMouthEvent", ctx),
                 MOUTH_CALLS);
    registry.add("RaiseEyeBrowEvent", with_key<RaiseEyeBrowEvent>("RaiseEyeBrowEvent", ctx),
                 MOUTH_CALLS);
    registry.add("NoseDirectionTrackingEventNoseBox",
                 no_args<NoseDirectionTrackingEventNoseBox>("NoseDirectionTrackingEventNoseBox", ctx),
                 TriggerCalls{{{"move", {2}}, {"nose_box", {1}}, {"remove_nose_box", {0}}}});
    // The phrase is required, and a missing or non-text one is a TypeError. The table lists no
    // trigger names and gives the count 1 apart from them.
    registry.add("MoveNoseBoxEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("MoveNoseBoxEvent", args, {"phrase"});
        return std::make_unique<MoveNoseBoxEvent>(a.text("phrase"));
    }, TriggerCalls{{}, {1}});
    registry.add("NoseScrollEvent", no_args<NoseScrollEvent>("NoseScrollEvent", ctx),
                 TriggerCalls{{{"scroll", {1}}}});
    registry.add("NoseZoomEvent", no_args<NoseZoomEvent>("NoseZoomEvent", ctx),
                 TriggerCalls{{{"zoom", {1}}}});
}

}  // namespace velquin
