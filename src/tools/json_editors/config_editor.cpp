/*
 * Picks the switched-on gesture records out of the configuration document. Both getters run the
 * same walk and differ only in what they collect, names or pointers to the records. A record that
 * lacks its "activated" key makes the walk throw instead of counting as off.
 */
#include "tools/json_editors/config_editor.hpp"

#include "core/errors.hpp"
#include "tools/json_editors/document_checks.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {
namespace {

// JSON truth: false, 0, null and empty texts, arrays and objects are off.
bool is_on(const Value& v) {
    switch (v.type()) {
        case Value::value_t::boolean: return v.get<bool>();
        case Value::value_t::null: return false;
        case Value::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case Value::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        case Value::value_t::number_float: return v.get<double>() != 0.0;
        default: return !v.empty();
    }
}

// Returns a reference into the record, so pointers taken during the walk reach the document
// itself. Nothing is inserted for a missing key.
Value& member(Value& record, const char* key) {
    if (!record.is_object()) throw TypeError("expected an object, not " + document_checks::kind_name(record));
    auto it = record.find(key);
    if (it == record.end()) throw KeyError(key);
    return *it;
}

Value& object_at(Value& v) {
    if (!v.is_object()) throw TypeError("expected an object, not " + document_checks::kind_name(v));
    return v;
}

// Calls `take(name, record)` for every activated entry of the selection, in document order.
template <class F>
void walk_activated(ConfigEditor& editor, const std::string& gesture_type, F&& take) {
    if (gesture_type == "extremity_triggers") {
        Value& triggers = object_at(editor.get_data("body_gestures/extremity_triggers"));
        for (auto it = triggers.begin(); it != triggers.end(); ++it)
            if (is_on(member(*it, "activated"))) take(it.key(), *it);
        return;
    }
    // The mode is read anew on each walk and completes the path: a mode text of "squat" selects
    // "body_gestures/exercises/squat".
    std::string mode = key_text(editor.get_data("modules/body/mode"));
    Value& exercises = object_at(editor.get_data("body_gestures/exercises/" + mode));
    for (auto& exercise : exercises) {
        // A state counts only if its exercise is on too; the states of an exercise that is off are
        // not even checked for their shape.
        if (!is_on(member(exercise, "activated"))) continue;
        Value& states = object_at(member(exercise, "states"));
        for (auto it = states.begin(); it != states.end(); ++it)
            if (is_on(member(*it, "activated"))) take(it.key(), *it);
    }
}

}  // namespace

ConfigEditor::ConfigEditor() : JSONEditor("config.json", "", &document_checks::object_root) {}

std::vector<std::string> ConfigEditor::get_activated_gesture_names(const std::string& gesture_type) {
    std::vector<std::string> names;
    walk_activated(*this, gesture_type, [&](const std::string& name, Value&) { names.push_back(name); });
    return names;
}

ActivatedGestures ConfigEditor::get_activated_gestures(const std::string& gesture_type) {
    ActivatedGestures records;
    // Two exercises may use the same state name: the later record then replaces the earlier
    // pointer, giving one entry here where the name list has two.
    walk_activated(*this, gesture_type, [&](const std::string& name, Value& record) { records[name] = &record; });
    return records;
}

}  // namespace velquin
