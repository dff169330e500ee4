#pragma once
// The parent of every concrete event: binds trigger functions and body part names, and keeps the
// active gesture of each watched gesture name per body-part type.
#include <map>
#include <string>
#include <vector>

#include "core/gesture_event.hpp"

namespace velquin {

class SimpleGestureEvent : public GestureEvent {
public:
    // body-part type -> gesture name -> the active gesture there, or null
    using GestureSlots = std::map<std::string, std::map<std::string, GesturePtr>>;

    SimpleGestureEvent(NameSet gesture_types, NameSet event_trigger_types, NameSet bodypart_types);

    void set_trigger_functions(const TriggerFunctions& funcs) override;
    void set_bodypart_names(const BodypartNames& name_to_type) override;
    bool get_state() override;
    void notify_gesture_activated(const GesturePtr& gesture) override;
    void notify_gesture_deactivated(const GesturePtr& gesture) override;

    // Trigger types this event calls whether or not the events file binds them.
    virtual NameSet get_required_trigger_types() const { return {}; }
    // Refuses, naming the event and the trigger, an event that leaves a required trigger unbound;
    // called once its trigger functions are set, so the mistake surfaces while a mode is mapped in.
    void check_required_triggers(const std::string& event_name) const;

protected:
    virtual void _check_state() = 0;

    bool _is_bound(const std::string& trigger_type) const;
    // Calls the trigger when it is bound and skips it otherwise.
    void _call(const std::string& trigger_type, const std::vector<Value>& args = {});
    // Calls a required trigger; unbound is a runtime error naming it.
    void _call_required(const std::string& trigger_type, const std::vector<Value>& args = {});
    // The gesture stored under a body-part type and gesture name, or null.
    Gesture* _slot(const std::string& bodypart_type, const std::string& gesture_name) const;

    bool _state = false;
    TriggerFunctions _event_triggers;  // an empty function is an unbound trigger
    BodypartNames _bodypart_name_to_type;
    GestureSlots _gestures;

private:
    void store(const GesturePtr& gesture, GesturePtr value);
};

// "{'a', 'b'}": how a set of names appears in messages.
std::string format_name_set(const NameSet& names);

}  // namespace velquin
