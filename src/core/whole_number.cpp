/*
 * Turns loosely typed or fractional numbers into bounded integers, either refusing what does not
 * fit or clamping it.
 */
#include "core/whole_number.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velquin {

std::optional<long long> whole_number(const Value& v, long long min, long long max) {
    long long n;
    // Tested first because is_number_integer() is also true for unsigned values, and one above the
    // long long maximum must be refused before the cast.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        n = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else {
        return std::nullopt;
    }
    if (n < min || n > max) return std::nullopt;
    return n;
}

std::string whole_number_words(long long min, long long max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

int saturating_int(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    // Otherwise 2.7 gives 2, -2.7 gives -2 and 1e12 gives INT_MAX.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::trunc(v));
}

}  // namespace velquin
