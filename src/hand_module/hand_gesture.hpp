#pragma once
// The gesture kind of the hand module: a Gesture whose position queue bound comes from
// modules/hand/gestures_max_pos_queue, read anew for every gesture.
#include <string>

#include "core/gesture.hpp"

namespace velquin {

class HandGesture : public Gesture {
public:
    // KeyError "JSON path does not exist" when the key is missing; ValueError naming it when the
    // value is neither a positive whole number nor null.
    HandGesture(const std::string& name, PositionChecker position_checker, TrackerPtr tracker);
};

}  // namespace velquin
