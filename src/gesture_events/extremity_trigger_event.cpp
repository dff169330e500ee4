/*
 * Turns the presence of one body gesture into a triggered, held and released cycle with a count of
 * completed touches. An update triggers from the state flag that an earlier _check_state left,
 * then repeats the held call, then handles the release and refreshes that flag for the next round.
 * One timestamp is shared by these calls, so a held call waits its interval from whichever call
 * came last.
 */
#include "gesture_events/extremity_trigger_event.hpp"

#include "gesture_events/body_event_support.hpp"

namespace velquin {

// _gesture_type is built from the member because the parameter has been moved from by then; this
// relies on _extremity_name being declared first.
ExtremityTriggerEvent::ExtremityTriggerEvent(std::string extremity_name, const EventContext& context)
    : SimpleGestureEvent({extremity_name + "_extremity"},
                         {"clear", "set_extremity_circles", "triggered", "held", "released"}, {"body"}),
      _clock(context.clock),
      _extremity_name(std::move(extremity_name)),
      _gesture_type(_extremity_name + "_extremity"),
      _hold_key_down_interval(context.config.number("events/exercise_events/hold_key_down_interval")) {
    Value record = context.config.value("body_gestures/extremity_triggers/" + _extremity_name);
    _action_type = text_member(record, "action");
    _key = text_member(record, "key");
    _gestures["body"][_gesture_type] = nullptr;
    _info.triggered_time = _clock->wall();
}

void ExtremityTriggerEvent::update() {
    _check_triggered();
    _check_held();
    _check_released();
}

void ExtremityTriggerEvent::set_up() { _call_required("set_extremity_circles"); }

void ExtremityTriggerEvent::force_deactivate() {
    if (_info.activated) {
        _info.activated = false;
        // Not a completed touch: the count stays as it is.
        _call_required("released", {_extremity_name, _action_type, _info.repeats, _key});
        _info.triggered_time = _clock->wall();
    }
    _call_required("clear");
}

void ExtremityTriggerEvent::_check_triggered() {
    if (!_info.state || _info.activated) return;
    _info.activated = true;
    _call_required("triggered", {_extremity_name, _action_type, _info.repeats, _key});
    _info.triggered_time = _clock->wall();
}

void ExtremityTriggerEvent::_check_held() {
    if (!_info.activated || !_present() || !(_time_since_last_triggered() > _hold_key_down_interval))
        return;
    _call_required("held", {_action_type, _key});
    _info.triggered_time = _clock->wall();
}

void ExtremityTriggerEvent::_check_released() {
    if (_info.activated && !_present()) {
        _info.state = false;
        _info.activated = false;
        // Counted before the call: the first touch passes 0 to triggered and 1 to released.
        _info.repeats += 1;
        _call_required("released", {_extremity_name, _action_type, _info.repeats, _key});
        _info.triggered_time = _clock->wall();
    }
    _check_state();
}

void ExtremityTriggerEvent::_check_state() {
    _state = false;
    // An activated touch keeps the state true after the gesture is gone, until its release has
    // been reported.
    if (_present() || _info.activated) {
        _info.state = true;
        _state = true;
    }
}

}  // namespace velquin
