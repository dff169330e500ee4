/*
 * Holds the plumbing between gesture notifications and trigger calls. A notification is mapped
 * from body part name to type, then to a slot the subclass created in its constructor, and
 * _check_state derives the state from the slots. Subclasses read slots with _slot and send results
 * through _call or _call_required. Names and triggers must be set first, since a notification from
 * an unmapped body part is dropped.
 */
#include "gesture_events/simple_gesture_event.hpp"

#include <algorithm>

#include "core/errors.hpp"

namespace velquin {

std::string format_name_set(const NameSet& names) {
    std::string out = "{";
    for (const auto& n : names) {
        if (out.size() > 1) out += ", ";
        out += "'" + n + "'";
    }
    return out + "}";
}

SimpleGestureEvent::SimpleGestureEvent(NameSet gesture_types, NameSet event_trigger_types,
                                       NameSet bodypart_types)
    : GestureEvent(std::move(gesture_types), std::move(event_trigger_types),
                   std::move(bodypart_types)) {
    // Declares each trigger type as an unbound entry; set_trigger_functions accepts only types
    // that have one.
    for (const auto& t : _event_trigger_types) _event_triggers[t] = nullptr;
}

void SimpleGestureEvent::set_trigger_functions(const TriggerFunctions& funcs) {
    // All types are checked before any is bound, so a refused call leaves the earlier bindings
    // unchanged.
    for (const auto& [type, _] : funcs) {
        if (!_event_triggers.count(type))
            throw RuntimeError({"Unable to add trigger to event. ", type, " not defined in event class."});
    }
    for (const auto& [type, f] : funcs) _event_triggers[type] = f;
}

void SimpleGestureEvent::set_bodypart_names(const BodypartNames& name_to_type) {
    NameSet given;
    for (const auto& [_, type] : name_to_type) given.insert(type);
    // std::includes needs both ranges sorted. Additional types are accepted; only a missing one is
    // refused, before the old mapping is replaced.
    bool covered = std::includes(given.begin(), given.end(), _bodypart_types.begin(),
                                 _bodypart_types.end());
    if (!covered)
        throw RuntimeError({"Unable to add bodypart names to event. ", format_name_set(_bodypart_types),
                            " expected, but ", format_name_set(given), " given"});
    _bodypart_name_to_type = name_to_type;
}

bool SimpleGestureEvent::get_state() {
    // Recomputed on every query, because the state can also depend on subclass fields such as a
    // held click, which change without a notification.
    _check_state();
    return _state;
}

// The gesture only selects the slot, and value is what goes in: the gesture itself on activation,
// null on deactivation. Body parts mapped to the same type share a slot, so the latest
// notification decides its content.
void SimpleGestureEvent::store(const GesturePtr& gesture, GesturePtr value) {
    auto part = _bodypart_name_to_type.find(gesture->get_bodypart_name());
    if (part == _bodypart_name_to_type.end()) return;
    // A mapped type the class keeps no slots for is accepted and ignored.
    auto slots = _gestures.find(part->second);
    if (slots == _gestures.end()) return;
    auto slot = slots->second.find(gesture->get_name());
    if (slot == slots->second.end()) return;
    slot->second = std::move(value);
    _check_state();
}

void SimpleGestureEvent::notify_gesture_activated(const GesturePtr& gesture) { store(gesture, gesture); }

void SimpleGestureEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    store(gesture, nullptr);
}

void SimpleGestureEvent::check_required_triggers(const std::string& event_name) const {
    for (const auto& type : get_required_trigger_types()) {
        if (!_is_bound(type))
            throw RuntimeError("Event " + event_name + " needs its trigger " + type + " bound in the events file");
    }
}

bool SimpleGestureEvent::_is_bound(const std::string& trigger_type) const {
    auto it = _event_triggers.find(trigger_type);
    return it != _event_triggers.end() && static_cast<bool>(it->second);
}

void SimpleGestureEvent::_call(const std::string& trigger_type, const std::vector<Value>& args) {
    if (_is_bound(trigger_type)) _event_triggers.at(trigger_type)(args);
}

void SimpleGestureEvent::_call_required(const std::string& trigger_type,
                                        const std::vector<Value>& args) {
    if (!_is_bound(trigger_type))
        throw RuntimeError("Trigger " + trigger_type + " of an event is not bound");
    _event_triggers.at(trigger_type)(args);
}

// Finds without inserting, so an unknown name gives null just as an empty slot does. The pointer
// is borrowed: the slot keeps the ownership, so use it within the update rather than storing it.
Gesture* SimpleGestureEvent::_slot(const std::string& bodypart_type,
                                   const std::string& gesture_name) const {
    auto slots = _gestures.find(bodypart_type);
    if (slots == _gestures.end()) return nullptr;
    auto slot = slots->second.find(gesture_name);
    return slot == slots->second.end() ? nullptr : slot->second.get();
}

}  // namespace velquin
