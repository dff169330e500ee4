#pragma once
// The hand module reads its settings through the typed configuration reader.
#include "tools/config_reader.hpp"
