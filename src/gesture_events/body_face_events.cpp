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

template <class Event>
EventFactory no_args(const char* type, const EventContext& ctx) {
    return [type, ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a(type, args, {});
        return std::make_unique<Event>(ctx);
    };
}

template <class Event>
EventFactory with_key(const char* type, const EventContext& ctx) {
    return [type, ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a(type, args, {"key"});
        std::optional<std::string> key;
        if (a.has("key") && !a.value("key").is_null()) key = a.text("key");
        return std::make_unique<Event>(ctx, key);
    };
}

}  // namespace

void register_body_face_events(GestureEvents& registry) {
    const EventContext& ctx = registry.context();

    registry.add("ExtremityTriggerEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExtremityTriggerEvent", args, {"extremity_name"});
        return std::make_unique<ExtremityTriggerEvent>(a.text("extremity_name"), ctx);
    });
    registry.add("ExerciseEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExerciseEvent", args, {"exercise_name", "mode"});
        return std::make_unique<ExerciseEvent>(a.text("exercise_name"), a.text("mode"), ctx);
    });
    registry.add("ExtremityWalkingEvent", [ctx](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("ExtremityWalkingEvent", args, {"gesture_types", "event_trigger_types"});
        return std::make_unique<ExtremityWalkingEvent>(
            ctx, a.text_set("gesture_types", ExtremityWalkingEvent::default_gesture_types()),
            a.text_set("event_trigger_types", ExtremityWalkingEvent::default_event_trigger_types()));
    });
    registry.add("GamingExtremityWalkingEvent",
                 no_args<GamingExtremityWalkingEvent>("GamingExtremityWalkingEvent", ctx));
    registry.add("SmilingEvent", with_key<SmilingEvent>("SmilingEvent", ctx));
    registry.add("FishFaceEvent", with_key<FishFaceEvent>("FishFaceEvent", ctx));
    registry.add("NoseTrackingEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("NoseTrackingEvent", args, {});
        return std::make_unique<NoseTrackingEvent>();
    });
    registry.add("NoseDirectionTrackingEvent",
                 no_args<NoseDirectionTrackingEvent>("NoseDirectionTrackingEvent", ctx));
    registry.add("OpenMouthEvent", with_key<OpenMouthEvent>("OpenMouthEvent", ctx));
    registry.add("RaiseEyeBrowEvent", with_key<RaiseEyeBrowEvent>("RaiseEyeBrowEvent", ctx));
    registry.add("NoseDirectionTrackingEventNoseBox",
                 no_args<NoseDirectionTrackingEventNoseBox>("NoseDirectionTrackingEventNoseBox", ctx));
    registry.add("MoveNoseBoxEvent", [](const Value& args) -> std::unique_ptr<GestureEvent> {
        EventArgs a("MoveNoseBoxEvent", args, {"phrase"});
        return std::make_unique<MoveNoseBoxEvent>(a.text("phrase"));
    });
    registry.add("NoseScrollEvent", no_args<NoseScrollEvent>("NoseScrollEvent", ctx));
    registry.add("NoseZoomEvent", no_args<NoseZoomEvent>("NoseZoomEvent", ctx));
}

}  // namespace velquin
