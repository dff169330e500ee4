#pragma once
// The gesture kind of the body module: a Gesture whose position queue bound comes from
// modules/body/gestures_max_pos_queue, read anew for every gesture.
#include <optional>
#include <string>

#include "core/gesture.hpp"

namespace velquin {

class BodyGesture : public Gesture {
public:
    // Prints "gesture type:  <name>" first, then fails as queue_bound() does.
    BodyGesture(const std::string& name, PositionChecker position_checker, TrackerPtr tracker);

    // The configured bound: a whole number of at least 1, or null for none; anything else fails
    // naming the key.
    static std::optional<long long> queue_bound();

private:
    // Prints the gesture's line, then reads the bound.
    static std::optional<long long> announce_and_read_bound(const std::string& name);
};

}  // namespace velquin
