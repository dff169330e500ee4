/*
 * Looks up landmarks in a gesture's latest position and measures lengths between them, throwing a
 * RuntimeError when the position or a landmark is absent, so callers need no null checks.
 */
#include "gesture_events/hand_measures.hpp"

#include <cmath>

#include "core/errors.hpp"

namespace velquin::hand_measures {

Position& last_position(const Gesture& gesture) {
    PositionPtr position = gesture.get_last_position();
    if (!position) throw RuntimeError("Gesture " + gesture.get_name() + " has no position in this frame");
    // The gesture keeps the position alive for as long as it stays active.
    return *position;
}

Point landmark(Position& position, const std::string& name) {
    const Vec3* lm = position.get_landmark(name);
    if (lm == nullptr) throw RuntimeError({"Hand position has no landmark", name});
    return *lm;
}

// Differences of 3, 4 and 0 give 5; z counts as much as x and y.
double distance(const Point& a, const Point& b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

double landmarks_distance(Position& position, const std::string& a, const std::string& b) {
    return distance(landmark(position, a), landmark(position, b));
}

// Never negative, and zero only if both landmarks coincide, which matters to callers that divide
// by a height.
double palm_height(Position& position) { return landmarks_distance(position, "middle_base", "wrist"); }

}  // namespace velquin::hand_measures
