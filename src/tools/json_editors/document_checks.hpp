#pragma once
// Shape checks of the known data files, run on every read and before every save. Each returns
// "" for a sound document, else the problem in words.
#include <string>

#include "core/value.hpp"

namespace velquin::document_checks {

std::string object_root(const Value& doc);
std::string gestures(const Value& doc);
std::string events(const Value& doc);
std::string modes(const Value& doc);
std::string in_air_keyboard(const Value& doc);

// The shape of one event definition; `name` is used in the message.
std::string event_definition(const std::string& name, const Value& definition);

// A Python-style name of the value's kind ("int", "float", "str", "list", "dict", ...).
std::string kind_name(const Value& v);

}  // namespace velquin::document_checks
