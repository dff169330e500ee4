#pragma once
// A spoken command as a gesture: it holds for the one frame it was created in.
#include <string>

#include "core/gesture.hpp"

namespace velquin {

class SpeechGesture : public Gesture {
public:
    // No bound on the stored positions.
    SpeechGesture(const std::string& name, PositionChecker position_checker, TrackerPtr tracker);

    // True on the first call only; the position checker is never asked.
    bool update() override;
};

}  // namespace velquin
