/*
 * Reads single values from the shared configuration and checks their kind, without the table of
 * bounds. The typed functions fetch a copy through config_value(), so a missing key fails there,
 * before the kind is tested; wrong_kind() then reports a value that does not fit.
 */
#include "tools/config_values.hpp"

#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "tools/config.hpp"

namespace velquin {

Value config_value(const std::string& path) { return Config::instance().get_data(path); }

namespace {
[[noreturn]] void wrong_kind(const std::string& path, const char* kind, const Value& v) {
    throw TypeError({"Configuration value at " + path + " must be " + std::string(kind) + ", not:", v.dump()});
}
}  // namespace

int config_int(const std::string& path) {
    const Value v = config_value(path);
    double d = 0;
    // Integers and whole floats meet in one double, so a single range test serves both: 3 and 3.0
    // give 3, while 3.5 is refused. NaN equals nothing and is refused as not whole.
    if (v.is_number_integer()) d = static_cast<double>(v.get<long long>());
    else if (v.is_number_float() && v.get<double>() == std::trunc(v.get<double>())) d = v.get<double>();
    else wrong_kind(path, "a whole number", v);
    // Must precede the cast, which is undefined outside int. Infinity equals its own truncation,
    // so it is this test that stops it.
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        wrong_kind(path, "a whole number in range", v);
    return static_cast<int>(d);
}

double config_number(const std::string& path) {
    const Value v = config_value(path);
    // Accepts integers as well as fractions and sets no range.
    if (!v.is_number()) wrong_kind(path, "a number", v);
    return v.get<double>();
}

std::string config_text(const std::string& path) {
    const Value v = config_value(path);
    if (!v.is_string()) wrong_kind(path, "a text", v);
    return v.get<std::string>();
}

bool config_bool(const std::string& path) {
    const Value v = config_value(path);
    if (!v.is_boolean()) wrong_kind(path, "true or false", v);
    return v.get<bool>();
}

}  // namespace velquin
