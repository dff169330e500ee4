#pragma once
#include <array>
#include <string>
#include <string_view>

#include "core/primitive.hpp"
#include "core/stable_ordered_map.hpp"
#include "tools/json_editors/json_editor.hpp"

namespace velquin {

// Section names that remove() refuses to drop whole.
inline constexpr std::array<std::string_view, 5> MODULES{"head", "hand", "body", "eye", "speech"};

// Gesture name -> required primitive states, in file order.
using GestureSection = StableOrderedMap<std::string, PrimitiveSet>;
// Section (module kind) name -> its gestures, in file order.
using GestureSections = StableOrderedMap<std::string, GestureSection>;

// Editor of gestures.json: section -> gesture -> primitive name -> required boolean state.
class GestureEditor : public JSONEditor {
public:
    GestureEditor();

    // Every definition as sets of Primitive; the document itself is left as it is.
    GestureSections get_all_data() const;
    // One definition ("hand/index_pinch"); a missing key is Error "JSON path does not exist".
    PrimitiveSet get_data(const std::string& path);
    // Removes the entry at a slash path; a whole section named in MODULES is refused.
    void remove(const std::string& path);
    // Stores one gesture {"name": .., primitive: bool, ..} (or its literal text) under its
    // name in the section at `path`, after validate_gesture.
    void add(const std::string& path, const Value& gesture);
    // Returns the gesture's "name".
    static Value validate_gesture(const Value& gesture);

    // The document itself, as the base holds it.
    Value& get_document() { return JSONEditor::get_all_data(); }
};

}  // namespace velquin
