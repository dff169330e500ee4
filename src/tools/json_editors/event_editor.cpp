#include "tools/json_editors/event_editor.hpp"

#include "core/errors.hpp"

namespace velquin {

EventEditor::EventEditor() : JSONEditor("events.json", false, "tuple") {}
void EventEditor::remove(const std::string&) {}
void EventEditor::add(const std::string&, const Value&) {}
Value EventEditor::validate_event(const Value&) { return {}; }
EventDefinition EventEditor::get_event_definition(const std::string&) { return {}; }

}  // namespace velquin
