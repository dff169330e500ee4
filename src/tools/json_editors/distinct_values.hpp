#pragma once
// Builds an array of distinct elements in first-occurrence order, in linear time: the set
// conversions of data files and literals.
#include <cstddef>
#include <unordered_map>

#include "core/value.hpp"

namespace velquin {

// A hash that agrees with Value's equality (1 and 1.0 are equal, so hash alike).
std::size_t value_hash(const Value& v);

class DistinctArray {
public:
    // Appends `element` unless an equal element is already there; false when it was.
    bool add(Value element);
    // The elements so far; take it with std::move once done.
    Value& array() { return array_; }

private:
    Value array_ = Value::array();
    std::unordered_multimap<std::size_t, std::size_t> by_hash_;  // hash -> index in array_
};

}  // namespace velquin
