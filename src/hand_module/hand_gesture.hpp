#pragma once
// The gesture kind of the hand module: a Gesture whose position queue bound comes from
// modules/hand/gestures_max_pos_queue, read anew for every gesture.
#include <optional>
#include <string>

#include "core/gesture.hpp"

namespace velquin {

class HandGesture : public Gesture {
public:
    // Fails as queue_bound() does.
    HandGesture(const std::string& name, PositionChecker position_checker, TrackerPtr tracker);

    // The configured bound: a whole number of at least 1, or null for none; anything else fails
    // naming the key.
    static std::optional<long long> queue_bound();
};

}  // namespace velquin
