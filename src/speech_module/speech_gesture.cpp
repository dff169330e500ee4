/*
 * Each update records a position first, then lets the gesture hold only at one held frame.
 */
#include "speech_module/speech_gesture.hpp"

namespace velquin {

SpeechGesture::SpeechGesture(const std::string& name, PositionChecker position_checker, TrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker)) {}

bool SpeechGesture::update() {
    _record_position();
    // Equality, not a minimum: a count of 2 already gives false.
    return get_frames_held() == 1;
}

}  // namespace velquin
