/*
 * Calls the active trigger when a set of gestures, each wanted either present or absent, has been
 * held for a given number of frames. _check_state sets the state by comparing each slot with its
 * wanted value, while update looks only at how long the present gestures have lasted.
 */
#include "gesture_events/gestures_active_event.hpp"

#include <algorithm>
#include <limits>

#include "core/errors.hpp"

namespace velquin {

namespace {

NameSet gesture_names(const GesturesActiveEvent::DesiredStates& desired) {
    NameSet names;
    bool any_active = false;
    for (const auto& [_, states] : desired) {
        for (const auto& [name, active] : states) {
            names.insert(name);
            any_active = any_active || active;
        }
    }
    // With no gesture wanted present, _get_frames_held would have nothing to measure in the
    // matching state.
    if (!any_active)
        throw ValueError("GesturesActiveEvent needs at least one gesture desired active in desired_gesture_states");
    return names;
}

NameSet bodypart_types(const GesturesActiveEvent::DesiredStates& desired) {
    NameSet types;
    for (const auto& [type, _] : desired) types.insert(type);
    return types;
}

}  // namespace

GesturesActiveEvent::GesturesActiveEvent(const DesiredStates& desired_gesture_states, int frames_nr)
    : SimpleGestureEvent(gesture_names(desired_gesture_states), {"active"},
                         bodypart_types(desired_gesture_states)),
      _desired_gesture_states(desired_gesture_states),
      _n_frames_for_switch(frames_nr) {
    for (const auto& [type, states] : desired_gesture_states)
        for (const auto& [name, _] : states) _gestures[type][name] = nullptr;
}

void GesturesActiveEvent::_check_state() {
    for (const auto& [type, states] : _desired_gesture_states) {
        for (const auto& [name, desired] : states) {
            if ((_slot(type, name) != nullptr) != desired) {
                _state = false;
                return;
            }
        }
    }
    _state = true;
}

// The shortest hold decides: gestures held for 12 and 5 frames give 5. With none present the
// result is the largest long long, which update does not match.
long long GesturesActiveEvent::_get_frames_held() const {
    long long held = std::numeric_limits<long long>::max();
    for (const auto& [_, slots] : _gestures)
        for (const auto& [name, gesture] : slots)
            if (gesture != nullptr) held = std::min(held, gesture->get_frames_held());
    return held;
}

void GesturesActiveEvent::update() {
    // Equality keeps a longer hold silent: with frames_nr 5 the call is made at 5 and not at 6.
    if (_get_frames_held() == _n_frames_for_switch) _call_required("active");
}

}  // namespace velquin
