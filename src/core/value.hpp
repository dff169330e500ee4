#pragma once
// Data bound by name at run time (data-file documents, event args, trigger arguments, overlay
// values) is one dynamic type that keeps member order.
#include <nlohmann/json.hpp>

namespace velquin {
using Value = nlohmann::ordered_json;
}
