#include "tools/config.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace velquin {

namespace {
std::atomic<bool> created{false};
}  // namespace

Config& Config::instance() {
    // A constructor that throws leaves both statics uninitialised, so the next call retries.
    static Config& config = []() -> Config& {
        static Config made;
        created = true;
        return made;
    }();
    return config;
}

bool Config::is_created() { return created; }

Value Config::get_data(std::string_view key) const {
    std::shared_lock lock(_config_editor.mutex());
    return _config_editor.get_data(key);
}

}  // namespace velquin
