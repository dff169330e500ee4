#include "tools/config.hpp"

#include <mutex>
#include <shared_mutex>

namespace velquin {

Config& Config::instance() {
    // A constructor that throws leaves the static uninitialised, so the next call retries.
    static Config config;
    return config;
}

Value Config::get_data(const std::string& key) const {
    std::shared_lock lock(_config_editor.mutex());
    return _config_editor.get_data(key);
}

}  // namespace velquin
