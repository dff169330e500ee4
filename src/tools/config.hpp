#pragma once
// The one in-memory copy of config.json that the whole process shares.
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/value.hpp"
#include "tools/json_editors/config_editor.hpp"

namespace velquin {

class Config {
public:
    // The process-wide instance, made on the first call (which parses config.json). A first
    // call that fails stores nothing; the next call tries again. Safe from any thread.
    static Config& instance();
    // Whether instance() has made the instance yet (the load order is tested by it).
    static bool is_created();

    // A copy of the value at a slash path ("modules/body/mode"), as the shared copy holds it
    // at this moment; JSON null is a null Value. KeyError "JSON path does not exist".
    // Safe against a concurrent update through the editor.
    Value get_data(std::string_view key) const;
    // `use(value)` on the value at a slash path where the shared copy holds it, under its lock,
    // with no copy made; `use` must not change the configuration. KeyError "JSON path does not
    // exist" (before `use` runs).
    template <class F>
    decltype(auto) with_data(std::string_view key, F&& use) const {
        std::shared_lock lock(_config_editor.mutex());
        return use(std::as_const(_config_editor).get_data(key));
    }

    // The shared editor: its update()/add() are seen at once by every later get_data; its
    // save() writes them to the file. The same object on every call.
    ConfigEditor& get_editor() { return _config_editor; }

    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

private:
    Config() = default;
    ConfigEditor _config_editor;
};

}  // namespace velquin
