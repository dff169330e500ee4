#pragma once
// Measurements the hand events take of a gesture's latest hand position.
#include <string>

#include "core/gesture.hpp"

namespace velquin::hand_measures {

using Point = Vec3;

// The position the gesture's latest update recorded; a gesture without one is a runtime error.
Position& last_position(const Gesture& gesture);
// The named landmark; a position without it is a runtime error naming it.
Point landmark(Position& position, const std::string& name);
// Euclidean distance over all three coordinates.
double distance(const Point& a, const Point& b);
double landmarks_distance(Position& position, const std::string& a, const std::string& b);
// Distance from "wrist" to "middle_base": the hand's unit of length.
double palm_height(Position& position);

}  // namespace velquin::hand_measures
