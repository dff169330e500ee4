#pragma once
#include <string>
#include <unordered_set>

#include "core/stable_ordered_map.hpp"
#include "tools/json_editors/json_editor.hpp"

namespace velquin {

using ModeEventSet = std::unordered_set<std::string>;
// Mode name -> its events, and mode name -> the mode after it, in file order.
using ModeEvents = StableOrderedMap<std::string, ModeEventSet>;
using IterationOrder = StableOrderedMap<std::string, std::string>;

// Editor of mode_controller.json: {"modes": {mode: [event, ..]}, "iteration_order":
// {mode: next mode}, "current_mode": mode}. Every array is a set (repeats dropped).
class ModeEditor : public JSONEditor {
public:
    ModeEditor();

    // "modes/<name>": removes that mode (a missing one is ignored). Only the first path
    // component decides, and it must be exactly "modes". The iteration order stays sound: the
    // mode's own entry goes, and the modes that stepped on to it step on to the mode after it
    // (to themselves when it had none). The current mode is refused: the file must name one.
    void remove(const std::string& path);
    // `path` "modes": adds the mode `value` with an empty event list (replacing one).
    void add(const std::string& path, const std::string& value);

    // Typed views of the document, read afresh on each call.
    ModeEvents get_modes();
    IterationOrder get_iteration_order();
    std::string get_current_mode();
};

}  // namespace velquin
