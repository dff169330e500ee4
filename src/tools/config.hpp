#pragma once
// The one in-memory copy of config.json that the whole process shares.
#include <string>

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
    Value get_data(const std::string& key) const;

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
