#include "tools/json_editors/gesture_editor.hpp"

#include "core/errors.hpp"

namespace velquin {

GestureEditor::GestureEditor() : JSONEditor("gestures.json") {}
GestureSections GestureEditor::get_all_data() const { return {}; }
PrimitiveSet GestureEditor::get_data(const std::string&) { return {}; }
void GestureEditor::remove(const std::string&) {}
void GestureEditor::add(const std::string&, const Value&) {}
Value GestureEditor::validate_gesture(const Value&) { return {}; }

}  // namespace velquin
