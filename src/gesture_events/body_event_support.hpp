#pragma once
// What the body and face events share: the per-gesture record of the body events, the one
// configuration write they make, record lookups that name what is missing, and the nose point.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/errors.hpp"
#include "core/gesture.hpp"
#include "core/value.hpp"

namespace velquin {

// Writes a value by slash path into the shared configuration copy, in memory only.
using ConfigWriter = std::function<void(const std::string& path, const Value& value)>;

// The running system's writer: the shared configuration's editor.
ConfigWriter shared_config_writer();

// Per watched gesture of the exercise and walking events.
struct GestureInfo {
    bool state = false;      // seen since its last release
    bool activated = false;  // triggered (or counted) and not yet released
    int repeats = 0;
    double released_time = 0;  // wall-clock time of its last action
    std::optional<std::string> key;
};

// The record of a watched gesture; a name without one is a KeyError naming it.
template <class Info>
Info& info_of(std::map<std::string, Info>& infos, const std::string& gesture_type) {
    auto it = infos.find(gesture_type);
    if (it == infos.end()) throw KeyError(gesture_type);
    return it->second;
}

// A member of a configuration record; missing is a KeyError naming it.
const Value& member(const Value& record, const std::string& key);
// A member that must be a text (a key or action name).
std::string text_member(const Value& record, const std::string& key);

// "up_extremity" -> "up": a gesture name less its "_extremity" suffix (its last ten characters).
std::string extremity_name_of(const std::string& gesture_type);

// The "nose_point" of the head position the gesture recorded this frame, as (x, y).
Value nose_point(const Gesture& gesture);

}  // namespace velquin
