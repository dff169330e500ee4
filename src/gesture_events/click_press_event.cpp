/*
 * Turns the presence of one hand gesture into a pair of calls, one when it starts and a release
 * when it ends. _check_state decides from the gesture slots whether the event is active, and
 * update acts on that, with _click_held remembering between frames that a release is still owed.
 * The exclusive variant changes only _check_state.
 */
#include "gesture_events/click_press_event.hpp"

namespace velquin {

namespace {
NameSet with_hand(NameSet types) {
    types.insert("hand");
    return types;
}
}  // namespace

ClickPressEvent::ClickPressEvent(const std::string& gesture_type,
                                 const NameSet& additional_bodypart_types)
    : SimpleGestureEvent({gesture_type}, {"click", "press", "release"},
                         with_hand(additional_bodypart_types)),
      _gesture_type(gesture_type) {
    _gestures["hand"][gesture_type] = nullptr;
}

void ClickPressEvent::_check_state() {
    // A held click keeps the state set after the gesture has gone, while its release is still due.
    _state = _slot("hand", _gesture_type) != nullptr || _click_held;
}

void ClickPressEvent::update() {
    if (_state && !_click_held) {
        _click_held = true;
        // With both bound, click wins and press is not called.
        if (_is_bound("click"))
            _call("click");
        else
            _call("press");
    }
    // The release looks at the main hand alone, so the other hand's gesture does not end a held
    // click.
    if (_click_held && _slot("hand", _gesture_type) == nullptr) {
        _click_held = false;
        _state = false;
        _call("release");
    }
}

void ClickPressEvent::force_deactivate() {
    if (_click_held) _call("release");
}

SingleHandExclusiveClickPressEvent::SingleHandExclusiveClickPressEvent(const std::string& gesture_type)
    : ClickPressEvent(gesture_type, {"off_hand"}) {
    _gestures["off_hand"][gesture_type] = nullptr;
}

void SingleHandExclusiveClickPressEvent::_check_state() {
    // The other hand's gesture clears the state even during a held click, but leaves _click_held
    // as it was.
    _state = _slot("off_hand", _gesture_type) == nullptr &&
             (_slot("hand", _gesture_type) != nullptr || _click_held);
}

}  // namespace velquin
