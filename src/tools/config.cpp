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
    auto& editor = const_cast<ConfigEditor&>(_config_editor);
    std::shared_lock lock(editor.mutex());
    return editor.get_data(key);
}

}  // namespace velquin
