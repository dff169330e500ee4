#pragma once
// Data bound by name at run time (data-file documents, event args, trigger arguments, overlay
// values) is one dynamic type. Its objects keep member order and never move their members: a
// reference to a member stays valid while members are added beside it.
#include <nlohmann/json.hpp>

#include "core/stable_ordered_map.hpp"

namespace velquin {
using Value = nlohmann::basic_json<StableOrderedMap>;
}
