#pragma once
// Named constructor arguments of an event class, as an event definition's "args" map gives them.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/value.hpp"

namespace velquin {

class EventArgs {
public:
    // Fails with a type error naming the first entry of `args` that is not in `accepted`.
    EventArgs(std::string type_name, const Value& args, std::vector<std::string> accepted);

    bool has(const std::string& name) const;

    // Required arguments: a missing one fails with a type error naming it.
    std::string text(const std::string& name) const;
    Value value(const std::string& name) const;

    // Arguments with a default.
    bool boolean(const std::string& name, bool fallback) const;
    int integer(const std::string& name, int fallback) const;
    // An integer, or none (JSON null or left out).
    std::optional<int> optional_integer(const std::string& name) const;
    std::set<std::string> text_set(const std::string& name, std::set<std::string> fallback) const;

    [[noreturn]] void wrong_kind(const std::string& name, const char* kind) const;

private:
    const Value& need(const std::string& name) const;

    std::string type_name_;
    Value args_;
};

}  // namespace velquin
