#pragma once
// The event-type registry: finds an event class by the name an events file gives it and builds it
// from the definition's "args" as named arguments.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/gesture_event.hpp"
#include "gesture_events/event_context.hpp"

namespace velquin {

// Builds one event from an event definition's "args" map; an argument name the class does not
// take, or a missing required one, is a type error naming it.
using EventFactory = std::function<std::unique_ptr<GestureEvent>(const Value& args)>;

// How many values an event class passes to each of its trigger types, so that a trigger bound to
// a function that cannot take them is refused before the event runs.
struct TriggerCalls {
    TriggerCalls(std::map<std::string, std::set<std::size_t>> by_type_ = {}, std::set<std::size_t> any_type_ = {})
        : by_type(std::move(by_type_)), any_type(std::move(any_type_)) {}
    std::map<std::string, std::set<std::size_t>> by_type;
    // For a class whose trigger type is named by the events file (a phrase): every type.
    std::set<std::size_t> any_type;
    const std::set<std::size_t>& counts(const std::string& trigger_type) const;
};

class GestureEvents {
public:
    // Every event type name the system knows, in table order.
    static const std::vector<std::string>& event_type_names();

    // Builds the table: each group of event classes registers its factories here, explicitly.
    explicit GestureEvents(EventContext context = EventContext::system());

    // The factory registered under `name`; fails with the parts
    // "Attempt to get an undefined event :" and the name.
    const EventFactory& get_event(const std::string& name) const;

    // The registered names, in table order.
    std::vector<std::string> get_event_names() const;

    // Registers a factory; `name` must be one of event_type_names() and not yet registered.
    void add(const std::string& name, EventFactory factory, TriggerCalls calls = {});

    // What the class registered under `name` passes to its triggers (nothing known: no counts).
    const TriggerCalls& trigger_calls(const std::string& name) const;

    const EventContext& context() const { return context_; }

    // Refuses an event, naming it and the trigger, when it leaves unbound a trigger that it calls
    // whatever the events file says. The event mapper calls it once the triggers are set.
    static void check_required_triggers(const GestureEvent& event, const std::string& event_name);

private:
    EventContext context_;
    std::map<std::string, EventFactory> events_;
    std::map<std::string, TriggerCalls> calls_;
};

// The set-up of this component in the program's load order: the event components take the
// shared configuration copy here, so config.json is parsed while they load.
void load_gesture_events();

// The hand-gesture event classes' registrations.
void register_hand_events(GestureEvents& registry);

}  // namespace velquin
