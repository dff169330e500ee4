#pragma once
// The hand modality: trackers "Right" and "Left" of HandPosition, HandGesture, and the hand
// landmark detector. It only fixes the kind's choices; every operation is Module's.
#include "core/module.hpp"
#include "hand_module/hand_gesture.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_position.hpp"

namespace velquin {

class HandModule : public Module {
public:
    // The kind the gesture loader and the control facade hold under "hand".
    static ModuleKind& kind();

    HandModule();
};

// The hand module component's set-up in the program's load order: defines the kind and checks
// the configured gesture queue bound.
void load_hand_module();

}  // namespace velquin
