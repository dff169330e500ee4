#pragma once
// The abstract base of every event: what it watches, may call and needs.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/gesture.hpp"
#include "core/primitive.hpp"
#include "core/value.hpp"

namespace velquin {

// What an event calls for a trigger type; handlers adapt positional values to their parameters.
using TriggerFunction = std::function<void(const std::vector<Value>&)>;
// trigger type -> trigger function.
using TriggerFunctions = std::map<std::string, TriggerFunction>;
// body part name -> body-part type.
using BodypartNames = std::map<std::string, std::string>;

// Operations left abstract fail with a NotImplementedError without a message; set_up and
// force_deactivate are empty hooks.
class GestureEvent {
public:
    GestureEvent(NameSet gesture_types, NameSet event_trigger_types, NameSet bodypart_types);
    virtual ~GestureEvent() = default;
    GestureEvent(const GestureEvent&) = delete;
    GestureEvent& operator=(const GestureEvent&) = delete;

    virtual void set_trigger_functions(const TriggerFunctions& funcs);
    virtual void set_bodypart_names(const BodypartNames& bodypart_names);
    virtual void set_up() {}
    virtual void update();
    virtual bool get_state();
    virtual void force_deactivate() {}
    virtual void notify_gesture_activated(const GesturePtr& gesture);
    virtual void notify_gesture_deactivated(const GesturePtr& gesture);
    virtual const NameSet& get_all_used_gestures() const { return _gesture_types; }
    const NameSet& get_event_trigger_types() const { return _event_trigger_types; }
    const NameSet& get_bodypart_types() const { return _bodypart_types; }

protected:
    NameSet _gesture_types;
    NameSet _event_trigger_types;
    NameSet _bodypart_types;
};

// Events compare by identity.
using EventPtr = std::shared_ptr<GestureEvent>;
using EventSet = std::unordered_set<EventPtr>;

}  // namespace velquin
