/*
 * Flips one configuration value by reading it through the shared Config and writing the opposite
 * through that object's editor.
 */
#include "gesture_event_handlers/edit_config.hpp"

#include "tools/config.hpp"

namespace velquin {

namespace {
// Null, false, 0, an empty text and an empty list or object count as false, so switching any of
// them writes "true"; a 3 counts as true and becomes "false".
bool counts_as_true(const Value& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}
}  // namespace

EditConfigFile::EditConfigFile() : _config(Config::instance()) {}

void EditConfigFile::switch_boolean(const std::string& path) {
    const Value current = _config.get_data(path);
    auto& editor = _config.get_editor();
    editor.update(path, counts_as_true(current) ? "false" : "true");
}

}  // namespace velquin
