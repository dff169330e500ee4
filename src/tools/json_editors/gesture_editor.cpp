/*
 * Reads gesture definitions from gestures.json as sets of named booleans and changes them in the
 * loaded document. Both getters pass each definition through to_primitives, which refuses a state
 * that is not boolean. Adding validates first and hands the stripped object to the base, which
 * takes the lock; removing takes that same lock itself. Changes stay in memory until save() is
 * called.
 */
#include "tools/json_editors/gesture_editor.hpp"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "core/errors.hpp"
#include "tools/json_editors/document_checks.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {
namespace {

PrimitiveSet to_primitives(const Value& definition, const std::string& where) {
    if (!definition.is_object()) throw TypeError(where + " is not a gesture definition");
    PrimitiveSet set;
    for (auto it = definition.begin(); it != definition.end(); ++it) {
        if (!it->is_boolean()) throw TypeError(where + ": the state of " + it.key() + " is not a boolean");
        set.emplace(it.key(), it->get<bool>());
    }
    return set;
}

}  // namespace

GestureEditor::GestureEditor() : JSONEditor("gestures.json", "", &document_checks::gestures) {}

GestureSections GestureEditor::get_all_data() const {
    GestureSections result;
    for (auto s = data.begin(); s != data.end(); ++s) {
        if (!s->is_object()) throw TypeError("section " + s.key() + " is not an object");
        // Made before the gestures are read, so an empty section still appears in the result.
        GestureSection& section = result[s.key()];
        for (auto g = s->begin(); g != s->end(); ++g) section[g.key()] = to_primitives(*g, s.key() + "/" + g.key());
    }
    return result;
}

PrimitiveSet GestureEditor::get_data(const std::string& path_) {
    auto keys = split_path(path_);
    Value* definition;
    try {
        // _traverse_json has already checked that the last key exists, so this [] does not insert
        // one.
        definition = &_traverse_json(keys)[keys.back()];
    } catch (const KeyError&) {
        throw Error(ERRORS().at("path_does_not_exist"));
    }
    return to_primitives(*definition, path_);
}

void GestureEditor::remove(const std::string& path_) {
    if (std::find(MODULES.begin(), MODULES.end(), path_) != MODULES.end())
        throw Error("You almost deleted an entire modules worth of gestures, try fixing your path.");
    auto keys = split_path(path_);
    std::unique_lock lock(mutex());
    Value& holder = _traverse_json(keys);
    auto it = holder.find(keys.back());
    if (it == holder.end()) throw Error(keys.back() + " is not in the JSON file");
    // Printed before the erase, which ends the iterator.
    std::cout << it->dump() << std::endl;
    holder.erase(it);
}

void GestureEditor::add(const std::string& path_, const Value& gesture) {
    Value converted = _to_correct_type(gesture);
    std::string name = key_text(validate_gesture(converted));
    // The name becomes the key in the section, so it is not stored again inside the gesture.
    converted.erase("name");
    JSONEditor::add(path_, converted, name);
}

Value GestureEditor::validate_gesture(const Value& gesture) {
    if (!gesture.is_object()) throw TypeError("Gestures must be of type dict");
    for (auto it = gesture.begin(); it != gesture.end(); ++it)
        if (it.key() != "name" && !it->is_boolean())
            throw Error("Invalid gesture value for " + it.key() + ", must be of type bool, not " +
                        document_checks::kind_name(*it));
    if (!gesture.contains("name")) throw Error("Missing gesture name param");
    // The name is known to be present here, so a size of 1 means that no primitive came with it.
    if (gesture.size() == 1) throw Error("Gesture must have at least 1 primitive");
    return gesture["name"];
}

}  // namespace velquin
