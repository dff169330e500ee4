/*
 * Tracks one slot and one held flag for each pair of hand and click gesture. A filled slot sets
 * the flag and sends "click"; an empty slot with the flag still set sends "release" and clears it.
 * Removal releases whatever is still flagged.
 */
#include "gesture_events/keyboard_click_event.hpp"

namespace velquin {

namespace {

// Builds gesture names from the configured fingers and suffix: finger "index" with gesture type
// "tap" gives "index_tap".
NameSet click_gestures(const EventContext& context) {
    std::string suffix = "_" + context.config.text("events/keyboard/gesture_type");
    NameSet names;
    for (const auto& finger : context.config.texts("events/keyboard/landmarks")) names.insert(finger + suffix);
    return names;
}

}  // namespace

KeyboardClickEvent::KeyboardClickEvent(const EventContext& context)
    : SimpleGestureEvent(click_gestures(context), {"click", "release"}, {"dom_hand", "off_hand"}) {
    initialise_gestures();
}

// Fills both maps with the same keys, so the later lookups in _click_held find an existing flag.
void KeyboardClickEvent::initialise_gestures() {
    for (const auto& type : _bodypart_types) {
        for (const auto& name : _gesture_types) {
            _gestures[type][name] = nullptr;
            _click_held[type][name] = false;
        }
    }
}

void KeyboardClickEvent::_check_state() {
    _state = false;
    // A held flag keeps the event active after its gesture has gone; without that, the update that
    // sends "release" would have no active state to run in.
    for (const auto& [type, slots] : _gestures)
        for (const auto& [name, gesture] : slots)
            if (gesture != nullptr || _click_held[type][name]) _state = true;
}

void KeyboardClickEvent::update() {
    for (auto& [type, slots] : _gestures) {
        for (auto& [name, gesture] : slots) {
            bool& held = _click_held[type][name];
            if (gesture != nullptr) {
                held = true;
                _call_required("click", {type, name, gesture->get_time_held()});
            } else if (held) {
                // Cleared before the call, so a trigger that leads back into force_deactivate()
                // cannot send the same release twice.
                held = false;
                _call_required("release", {type, name});
            }
        }
    }
}

void KeyboardClickEvent::force_deactivate() {
    // Keys held down by the keyboard would otherwise stay pressed after a mode change.
    for (auto& [type, flags] : _click_held) {
        for (auto& [name, held] : flags) {
            if (!held) continue;
            held = false;
            _call_required("release", {type, name});
        }
    }
}

}  // namespace velquin
