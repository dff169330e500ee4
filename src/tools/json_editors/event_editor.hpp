#pragma once
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "tools/json_editors/json_editor.hpp"

namespace velquin {

// The fields an event handed to EventEditor::add must have, and no others.
inline constexpr std::array<std::string_view, 5> REQUIRED_ATTRS{
    "type", "args", "bodypart_names_to_type", "triggers", "name"};

// One definition of events.json, typed. Lists inside `args` are arrays (tuples).
struct EventDefinition {
    std::string type;
    Value args;  // object: parameter name -> value
    // trigger type -> (handler name, function name), in file order
    nlohmann::ordered_map<std::string, std::pair<std::string, std::string>> triggers;
    // body part name -> body-part type, in file order
    nlohmann::ordered_map<std::string, std::string> bodypart_names_to_type;
};

// Editor of events.json: event name -> {type, args, triggers, bodypart_names_to_type}.
// Every array is a tuple (an array in file order).
class EventEditor : public JSONEditor {
public:
    EventEditor();

    // Removes the entry at a slash path (a whole event, a field, or one member of a field).
    void remove(const std::string& path);
    // Stores one event {"name": .., and the four fields} (or its literal text) under its
    // name in the object at `path` ("" for the top level), after validate_event.
    void add(const std::string& path, const Value& event);
    // Returns the event's "name".
    static Value validate_event(const Value& event);

    // The typed view of one definition; KeyError (message: the event name) when there is no
    // such event, ValueError naming the event and field when a field has the wrong shape.
    EventDefinition get_event_definition(const std::string& name);
};

}  // namespace velquin
