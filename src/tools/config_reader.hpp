#pragma once
// The camera, the view and two overlays read a few configuration keys when they are made. They
// take them through this reader, so tests hand them a small document instead of the shared copy.
#include <functional>
#include <string>

#include "core/value.hpp"

namespace velquin {

// Returns the value at a slash path; a missing key raises KeyError "JSON path does not exist".
using ConfigReader = std::function<Value(const std::string& path)>;

// Reads through the process-wide configuration copy.
ConfigReader shared_config_reader();

// A whole number at a slash path; anything else stored there is a TypeError naming the path.
int config_int(const ConfigReader& config, const std::string& path);

// Reads from a fixed document (tests, benchmarks); same errors as the shared copy.
ConfigReader document_config_reader(Value document);

}  // namespace velquin
