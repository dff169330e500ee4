#pragma once
// Typed reads of the shared configuration copy. A missing key is KeyError "JSON path does not
// exist"; a value of the wrong kind is a TypeError naming the key.
#include <string>

#include "core/value.hpp"

namespace velquin {

Value config_value(const std::string& path);
// A whole number (a fractional value with no fraction passes).
int config_int(const std::string& path);
double config_number(const std::string& path);
std::string config_text(const std::string& path);
bool config_bool(const std::string& path);

}  // namespace velquin
