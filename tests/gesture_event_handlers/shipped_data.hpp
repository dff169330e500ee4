#pragma once
// Reading the shipped data files and mapping one of their event definitions in, as the event
// mapper does: built by the event-type registry, triggers resolved by the handler registry.
#include <fstream>
#include <memory>
#include <string>

#include "core/value.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_events/gesture_events.hpp"

namespace velquin::testing {

inline Value read_data_file(const std::string& name) {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name);
    return Value::parse(in);
}

inline std::unique_ptr<GestureEvent> map_event(const GestureEvents& event_classes, GestureEventHandlers& registry,
                                               const Value& events, const std::string& name) {
    const Value& def = events.at(name);
    auto event = event_classes.get_event(def.at("type"))(def.at("args"));
    TriggerFunctions funcs;
    for (const auto& [trigger, pair] : def.at("triggers").items())
        funcs[trigger] = registry.get_handler_func(pair.at(0), pair.at(1));
    event->set_trigger_functions(funcs);
    event->set_bodypart_names(def.at("bodypart_names_to_type").get<BodypartNames>());
    GestureEvents::check_required_triggers(*event, name);
    return event;
}

}  // namespace velquin::testing
