#pragma once
// The body modality: the tracker "body" of BodyPosition, BodyGesture and the body landmark
// detector. Its one-time set-up makes the pose classifier and smoother that every body position
// shares; its calibration opens the extremity target calibration window.
#include <functional>
#include <memory>

#include "body_module/body_gesture.hpp"
#include "body_module/body_landmark_detector.hpp"
#include "body_module/body_position.hpp"
#include "body_module/extremity_trigger_calibration.hpp"
#include "core/module.hpp"

namespace velquin {

class BodyModule : public Module {
public:
    // The kind the gesture loader and the control facade hold under "body".
    static ModuleKind& kind();

    BodyModule();

    // Makes the calibration that calibrate runs; empty: the real window on camera 0 (tests
    // script their own).
    static std::function<std::unique_ptr<ExtremityTriggerCalibration>()> calibration_factory;
};

// The body module component's set-up in the program's load order: defines the kind, checks the
// configured gesture queue bound and loads the body position's class-level fields.
void load_body_module();

}  // namespace velquin
