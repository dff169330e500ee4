#pragma once
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>

namespace velquin {

// One required primitive value of a gesture definition; compares and hashes by value.
struct Primitive {
    Primitive(std::string name_, bool state_) : name(std::move(name_)), state(state_) {}
    const std::string name;
    const bool state;

    bool operator==(const Primitive& o) const { return state == o.state && name == o.name; }
};

struct PrimitiveHash {
    std::size_t operator()(const Primitive& p) const noexcept {
        return std::hash<std::string>{}(p.name) * 31u + (p.state ? 1u : 0u);
    }
};

using PrimitiveSet = std::unordered_set<Primitive, PrimitiveHash>;

// Sets of names (primitive names, gesture types, trigger types, body-part types, event names).
// Sorted, so messages that list one read the same every run.
using NameSet = std::set<std::string>;

}  // namespace velquin
