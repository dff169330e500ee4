/*
 * Counts updates in which the expression is present and, at trigger_count, sends "click" if that
 * is bound and "press" otherwise. From then on _click_held marks the action as under way until the
 * expression ends, when "release" is sent and the count returns to zero. The concrete classes at
 * the end supply only the gesture name.
 */
#include "gesture_events/mouth_trigger_event.hpp"

#include "core/errors.hpp"

namespace velquin {

MouthTriggerEvent::MouthTriggerEvent(NameSet gesture_types, const EventContext& context)
    : SimpleGestureEvent(std::move(gesture_types), {"click", "press", "release"}, {"head"}),
      trigger_count(context.config.integer("events/mouth_events/trigger_count")) {
    // The single slot and _present() rest on exactly one name; an empty set would also make the
    // dereference below invalid.
    if (_gesture_types.size() != 1)
        throw RuntimeError("invalid _gesture_types given to the child class of the MouthTriggerEvent");
    _gesture_type = *_gesture_types.begin();
    _gestures["head"][_gesture_type] = nullptr;
}

// Staying active while held lets update() run once after the expression ends, to send the release.
void MouthTriggerEvent::_check_state() { _state = _present() || _click_held; }

void MouthTriggerEvent::update() {
    if (_state && !_click_held) {
        current_count += 1;
        // With a trigger_count of 3 the third counted update fires; _click_held then stops the
        // counting, so a long expression fires once.
        if (current_count == trigger_count) {
            _click_held = true;
            if (_is_bound("click"))
                _call("click");
            else
                _call("press");
        }
    }
    if (_click_held && !_present()) {
        _click_held = false;
        _state = false;
        current_count = 0;
        _call("release");
    }
}

void MouthTriggerEvent::force_deactivate() {
    if (!_click_held) return;
    _click_held = false;
    _state = false;
    current_count = 0;
    _call("release");
}

#define VELQUIN_MOUTH_EVENT_DEFINE(ClassName, gesture)                                                 \
    const char* ClassName::gesture_type() { return gesture; }                                          \
    ClassName::ClassName(const EventContext& context, std::optional<std::string> key)                  \
        : MouthTriggerEvent({gesture}, context), _key(std::move(key)) {}

VELQUIN_MOUTH_EVENT_DEFINE(SmilingEvent, "smiling_gesture")
VELQUIN_MOUTH_EVENT_DEFINE(FishFaceEvent, "fish_face_gesture")
VELQUIN_MOUTH_EVENT_DEFINE(OpenMouthEvent, "open_mouth_gesture")
VELQUIN_MOUTH_EVENT_DEFINE(RaiseEyeBrowEvent, "raise_eye_brow_gesture")

}  // namespace velquin
