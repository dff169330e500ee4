#pragma once
// Typed reads of the hand module's configuration keys from the shared configuration copy.
#include <string>

namespace velquin {

// KeyError "JSON path does not exist" for a missing key; TypeError naming the key when the
// value is not a number (not a whole number, for config_int).
double config_number(const std::string& key);
int config_int(const std::string& key);

}  // namespace velquin
