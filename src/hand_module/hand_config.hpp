#pragma once
// The hand module reads its settings through the typed configuration reads.
#include "tools/config_values.hpp"
