/*
 * Checks and reads the named arguments an event is built from. The constructor rejects unknown
 * names at once, and the getters then check presence and kind as each argument is read, so every
 * failure is a TypeError carrying the event's type name. Required getters go through need, while
 * the others return their fallback for a name left out.
 */
#include "gesture_events/event_args.hpp"

#include <algorithm>
#include <climits>

#include "core/errors.hpp"
#include "core/whole_number.hpp"

namespace velquin {

// The arguments are copied, so the caller's value may go away afterwards. Null counts as an empty
// map, which lets a definition leave its arguments out.
EventArgs::EventArgs(std::string type_name, const Value& args, std::vector<std::string> accepted)
    : type_name_(std::move(type_name)), args_(args.is_null() ? Value::object() : args) {
    if (!args_.is_object()) throw TypeError(type_name_ + " arguments must be a map of names to values");
    for (const auto& [name, _] : args_.items()) {
        if (std::find(accepted.begin(), accepted.end(), name) == accepted.end())
            throw TypeError({type_name_ + " takes no argument named:", name});
    }
}

bool EventArgs::has(const std::string& name) const { return args_.contains(name); }

// The reference points into this object's own copy and must not outlive it.
const Value& EventArgs::need(const std::string& name) const {
    if (!has(name)) throw TypeError({type_name_ + " is missing the argument:", name});
    return args_.at(name);
}

void EventArgs::wrong_kind(const std::string& name, const char* kind) const {
    throw TypeError(type_name_ + " argument " + name + " must be " + kind);
}

std::string EventArgs::text(const std::string& name) const {
    const Value& v = need(name);
    if (!v.is_string()) wrong_kind(name, "a text");
    return v.get<std::string>();
}

Value EventArgs::value(const std::string& name) const { return need(name); }

bool EventArgs::boolean(const std::string& name, bool fallback) const {
    // Only a missing name gives the fallback; an explicit null is a value of the wrong kind.
    if (!has(name)) return fallback;
    const Value& v = args_.at(name);
    if (!v.is_boolean()) wrong_kind(name, "true or false");
    return v.get<bool>();
}

int EventArgs::integer(const std::string& name, int fallback) const {
    if (!has(name)) return fallback;
    const Value& v = args_.at(name);
    auto n = whole_number(v, INT_MIN, INT_MAX);
    // The temporary text behind c_str() lives until the full call ends, long enough for wrong_kind
    // to build its message and throw.
    if (!n) wrong_kind(name, whole_number_words(INT_MIN, INT_MAX).c_str());
    // The cast cannot lose anything, because whole_number was given the limits of int.
    return static_cast<int>(*n);
}

std::optional<int> EventArgs::optional_integer(const std::string& name) const {
    // Unlike integer(), null is accepted here and means the same as leaving the name out.
    if (!has(name) || args_.at(name).is_null()) return std::nullopt;
    const Value& v = args_.at(name);
    auto n = whole_number(v, INT_MIN, INT_MAX);
    if (!n) wrong_kind(name, ("null or " + whole_number_words(INT_MIN, INT_MAX)).c_str());
    return static_cast<int>(*n);
}

std::set<std::string> EventArgs::text_set(const std::string& name,
                                          std::set<std::string> fallback) const {
    if (!has(name)) return fallback;
    const Value& v = args_.at(name);
    if (!v.is_array()) wrong_kind(name, "a list of texts");
    std::set<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) wrong_kind(name, "a list of texts");
        // Repeated texts collapse into one entry, and the list's order is lost.
        out.insert(e.get<std::string>());
    }
    return out;
}

}  // namespace velquin
