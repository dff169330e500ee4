#pragma once
// Where the data files live. Every editor (and every reader of data/ml_models) asks here.
#include <optional>
#include <string>

namespace velquin {

// The absolute data folder, without a trailing separator; it may name a folder that does not
// exist. In order: the folder given to set_data_path, else $VELQUIN_DATA_DIR when set and not
// empty, else the folder "data" beside the running executable (symbolic links resolved).
std::string get_data_path();

// Points every later editor elsewhere (tests); std::nullopt restores the normal lookup.
void set_data_path(std::optional<std::string> path);

}  // namespace velquin
