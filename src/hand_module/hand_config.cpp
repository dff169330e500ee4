/*
 * Reads one setting by its key and returns it as a double or an int, throwing a TypeError that
 * names the key when the value does not fit.
 */
#include "hand_module/hand_config.hpp"

#include <limits>

#include "core/errors.hpp"
#include "tools/config.hpp"

namespace velquin {

double config_number(const std::string& key) {
    const Value value = Config::instance().get_data(key);
    if (!value.is_number()) throw TypeError({"The configuration value", key, "must be a number, not", value.dump()});
    return value.get<double>();
}

int config_int(const std::string& key) {
    const Value value = Config::instance().get_data(key);
    // The range is tested on the wider type before narrowing: with a 32-bit int, 2147483648 is
    // refused.
    if (!value.is_number_integer() || value.get<long long>() < std::numeric_limits<int>::min() ||
        value.get<long long>() > std::numeric_limits<int>::max()) {
        throw TypeError({"The configuration value", key, "must be a whole number, not", value.dump()});
    }
    return value.get<int>();
}

}  // namespace velquin
