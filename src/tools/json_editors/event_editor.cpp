/*
 * Edits event definitions stored by name and hands them out as typed EventDefinition objects.
 * Adding takes an event that carries its own name, checks its attributes and stores it under that
 * name; reading checks the stored shape again before converting it.
 */
#include "tools/json_editors/event_editor.hpp"

#include <algorithm>
#include <mutex>

#include "core/errors.hpp"
#include "tools/json_editors/document_checks.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {

EventEditor::EventEditor() : JSONEditor("events.json", "tuple", &document_checks::events) {}

void EventEditor::remove(const std::string& path_) {
    auto keys = split_path(path_);
    // Taken before the lookup, so the holder cannot change between finding it and erasing from it
    // under the same lock.
    std::unique_lock lock(mutex());
    Value& holder = _traverse_json(keys);
    holder.erase(keys.back());
}

void EventEditor::add(const std::string& path_, const Value& event) {
    Value converted = _to_correct_type(event);
    std::string name = key_text(validate_event(converted));
    // The name becomes the key, so it is not stored a second time inside the definition.
    converted.erase("name");
    JSONEditor::add(path_, converted, name);
}

Value EventEditor::validate_event(const Value& event) {
    if (!event.is_object()) throw TypeError("Events must be of type dict");
    for (auto it = event.begin(); it != event.end(); ++it)
        if (std::find(REQUIRED_ATTRS.begin(), REQUIRED_ATTRS.end(), it.key()) == REQUIRED_ATTRS.end())
            throw KeyError("Invalid event attribute: " + it.key());
    // Every attribute is known by now and keys are unique, so an equal count proves that none is
    // missing.
    if (event.size() != REQUIRED_ATTRS.size()) throw KeyError("Missing event attribute");
    return event["name"];
}

EventDefinition EventEditor::get_event_definition(const std::string& name) {
    auto it = data.find(name);
    if (it == data.end()) throw KeyError(name);
    // Must precede the conversions below, which rely on these fields and their types.
    if (auto problem = document_checks::event_definition(name, *it); !problem.empty()) throw ValueError(problem);
    const Value& e = *it;
    EventDefinition d;
    d.type = e["type"].get<std::string>();
    d.args = e["args"];
    for (auto t = e["triggers"].begin(); t != e["triggers"].end(); ++t)
        d.triggers[t.key()] = {(*t)[0].get<std::string>(), (*t)[1].get<std::string>()};
    for (auto b = e["bodypart_names_to_type"].begin(); b != e["bodypart_names_to_type"].end(); ++b)
        d.bodypart_names_to_type[b.key()] = b->get<std::string>();
    return d;
}

}  // namespace velquin
