/*
 * Small helpers that the body and face events call while they are built and while they run. Record
 * lookups end in an error naming the missing entry instead of handing back a null value, and the
 * nose point is read from the position a gesture last recorded.
 */
#include "gesture_events/body_event_support.hpp"

#include "core/errors.hpp"
#include "gesture_events/hand_measures.hpp"
#include "tools/config.hpp"

namespace velquin {

ConfigWriter shared_config_writer() {
    // The configuration and its editor are looked up at each write, not when the writer is made.
    return [](const std::string& path, const Value& value) {
        Config::instance().get_editor().update(path, value);
    };
}

const Value& member(const Value& record, const std::string& key) {
    // The object test comes first, so a list or number also ends as a KeyError. The returned
    // reference points into the record and lives no longer than it.
    if (!record.is_object() || !record.contains(key)) throw KeyError(key);
    return record.at(key);
}

std::string text_member(const Value& record, const std::string& key) {
    const Value& v = member(record, key);
    if (!v.is_string()) throw TypeError("Configuration member " + std::string(key) + " must be a text");
    return v.get<std::string>();
}

std::string extremity_name_of(const std::string& gesture_type) {
    constexpr std::size_t suffix = 10;
    // The length test keeps the unsigned subtraction from wrapping: a name of ten characters or
    // fewer gives an empty text.
    return gesture_type.size() > suffix ? gesture_type.substr(0, gesture_type.size() - suffix) : "";
}

Value nose_point(const Gesture& gesture) {
    Position& position = hand_measures::last_position(gesture);
    const Vec3* point = position.get_landmark("nose_point");
    if (point == nullptr) throw RuntimeError({"Head position has no landmark", "nose_point"});
    // Only the first two of the landmark's coordinates are passed on.
    return Value::array({(*point)[0], (*point)[1]});
}

}  // namespace velquin
