/*
 * Edits the modes document in place and reads it back as typed values. Three parts of it have to
 * agree: the modes with their events, the table of successors and the current mode. remove takes
 * the exclusive lock and repairs the successors itself, add hands over to the base class, and the
 * getters share the lock and check types as they read.
 */
#include "tools/json_editors/mode_editor.hpp"

#include <mutex>
#include <optional>

#include "core/errors.hpp"
#include "tools/json_editors/document_checks.hpp"

namespace velquin {
namespace {

// The reference points into `doc`, so callers hold the lock for as long as they use it.
const Value& member(const Value& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) throw KeyError(key);
    return *it;
}

const std::string& text(const Value& v, const std::string& where) {
    if (!v.is_string()) throw TypeError(where + " must be text, not " + document_checks::kind_name(v));
    return v.get_ref<const std::string&>();
}

}  // namespace

ModeEditor::ModeEditor() : JSONEditor("mode_controller.json", "set", &document_checks::modes) {}

void ModeEditor::remove(const std::string& path_) {
    auto keys = split_path(path_);
    if (keys[0] != "modes") throw Error("Only modes can be removed from the mode_controller JSON");
    if (keys.size() == 1) throw Error("Cannot remove the whole of \"modes\"; name one mode as modes/<name>");
    if (keys.size() != 2) throw Error("Cannot remove element'" + keys[1] + "' as it is not a mode");
    const std::string& name = keys[1];
    std::unique_lock lock(mutex());
    auto modes = data.find("modes");
    if (modes == data.end() || !modes->is_object() || !modes->contains(name)) return;
    // Checked before the first erase, so a refusal leaves the document as it was.
    auto current = data.find("current_mode");
    if (current != data.end() && *current == name)
        throw Error("Cannot remove the mode " + name + ": it is the current_mode; make another mode current first");
    modes->erase(name);
    auto order = data.find("iteration_order");
    // The mode is already gone here; a document without an order has no successors to repair.
    if (order == data.end() || !order->is_object()) return;
    // The modes that stepped on to it step on to the mode after it, so the order keeps its cycle
    // without it; where it had none, they stay where they are.
    std::optional<Value> after;
    // The successor is copied out before erase destroys the entry. With a->b, b->c, c->a, removing
    // b gives a->c, c->a; had b pointed to itself, `after` would stay empty and a would become
    // a->a.
    if (auto own = order->find(name); own != order->end()) {
        if (*own != name) after = *own;
        order->erase(own);
    }
    for (auto it = order->begin(); it != order->end(); ++it)
        if (*it == name) *it = after ? *after : Value(it.key());
}

void ModeEditor::add(const std::string& path_, const std::string& value) {
    if (path_.rfind("modes", 0) != 0 || split_path(path_).size() != 1)
        throw Error("Only modes can be added to the mode_controller JSON");
    JSONEditor::add(path_, Value::array(), value);
}

ModeEvents ModeEditor::get_modes() {
    std::shared_lock lock(mutex());
    ModeEvents modes;
    const Value& all = member(data, "modes");
    for (auto m = all.begin(); m != all.end(); ++m) {
        ModeEventSet& events = modes[m.key()];
        for (const auto& e : *m) events.insert(text(e, "an event name of mode " + m.key()));
    }
    return modes;
}

IterationOrder ModeEditor::get_iteration_order() {
    std::shared_lock lock(mutex());
    IterationOrder order;
    const Value& all = member(data, "iteration_order");
    for (auto m = all.begin(); m != all.end(); ++m) order[m.key()] = text(*m, "the successor of mode " + m.key());
    return order;
}

std::string ModeEditor::get_current_mode() {
    std::shared_lock lock(mutex());
    // The text is copied into the result before the lock is released.
    return text(member(data, "current_mode"), "\"current_mode\"");
}

}  // namespace velquin
