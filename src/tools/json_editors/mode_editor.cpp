#include "tools/json_editors/mode_editor.hpp"

#include "core/errors.hpp"

namespace velquin {

ModeEditor::ModeEditor() : JSONEditor("mode_controller.json", false, "set") {}
void ModeEditor::remove(const std::string&) {}
void ModeEditor::add(const std::string&, const std::string&) {}
nlohmann::ordered_map<std::string, ModeEventSet> ModeEditor::get_modes() { return {}; }
nlohmann::ordered_map<std::string, std::string> ModeEditor::get_iteration_order() { return {}; }
std::string ModeEditor::get_current_mode() { return {}; }

}  // namespace velquin
