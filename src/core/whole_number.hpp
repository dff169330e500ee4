#pragma once
// What a whole number is, for every reader of the data files: a JSON integer (a number written
// without fraction or exponent, as the data-file reader tells them apart), within the range
// its user can hold. 5.0, 1e2, true and "5" are not whole numbers.
#include <optional>
#include <string>

#include "core/value.hpp"

namespace velquin {

// The number, or nothing when `v` is not a whole number from `min` to `max`.
std::optional<long long> whole_number(const Value& v, long long min, long long max);

// "a whole number from <min> to <max>", for messages.
std::string whole_number_words(long long min, long long max);

// `v` truncated toward zero, held to the range of int (NaN is 0): a computed amount never
// overflows the conversion.
int saturating_int(double v);

}  // namespace velquin
