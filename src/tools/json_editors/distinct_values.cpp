/*
 * Hashes JSON values by content and uses the hashes to keep an array free of duplicates.
 * DistinctArray::add looks up candidates by value_hash and lets real equality decide, so the hash
 * only has to be equal for equal values.
 */
#include "tools/json_editors/distinct_values.hpp"

#include <cmath>
#include <functional>
#include <string>

namespace velquin {
namespace {

// Mixes the running seed into the result, so the order of the elements matters.
std::size_t combine(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

std::size_t value_hash(const Value& v) {
    switch (v.type()) {
        case Value::value_t::string: return std::hash<std::string>{}(v.get_ref<const std::string&>());
        case Value::value_t::boolean: return v.get<bool>() ? 0x51 : 0x50;
        case Value::value_t::null: return 0x4e;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float: {
            // Numbers of any kind compare by value, so they hash by value.
            double d = v.get<double>();
            if (std::isnan(d)) return 0x4a;
            // 0.0 and -0.0 are equal, so both are hashed as 0.0.
            return std::hash<double>{}(d == 0 ? 0.0 : d);
        }
        case Value::value_t::array: {
            std::size_t seed = 0x41;
            for (const auto& e : v) seed = combine(seed, value_hash(e));
            return seed;
        }
        case Value::value_t::object: {
            std::size_t seed = 0x4f;
            for (auto it = v.begin(); it != v.end(); ++it)
                seed = combine(combine(seed, std::hash<std::string>{}(it.key())), value_hash(*it));
            return seed;
        }
        default: return 0;
    }
}

bool DistinctArray::add(Value element) {
    const std::size_t h = value_hash(element);
    auto [first, last] = by_hash_.equal_range(h);
    // Different values may share a hash, so each candidate is compared in full.
    for (auto it = first; it != last; ++it)
        if (array_[it->second] == element) return false;
    // Must come before push_back: the current size is the index the element is about to get.
    by_hash_.emplace(h, array_.size());
    array_.push_back(std::move(element));
    return true;
}

}  // namespace velquin
