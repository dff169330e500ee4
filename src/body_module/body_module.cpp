/*
 * Describes the body module to the rest of the program: one shared ModuleKind names its position,
 * gesture and detector classes and carries the functions for preparation, calibration and
 * creation.
 */
#include "body_module/body_module.hpp"

#include "core/errors.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

// Used by calibrate in place of the standard calibration when set; it must return an object, as
// the result is dereferenced at once.
std::function<std::unique_ptr<ExtremityTriggerCalibration>()> BodyModule::calibration_factory;

namespace {

void do_pre_initialization(ModuleKind&) {
    // Static members, so both fresh objects replace the earlier ones for the whole class.
    BodyPosition::pose_classification = std::make_shared<PoseClassification>();
    BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
}

// params is accepted and not used.
void calibrate(ModuleKind&, const Value&) {
    auto calibration = BodyModule::calibration_factory
                           ? BodyModule::calibration_factory()
                           : std::make_unique<ExtremityTriggerCalibration>();
    // The triggers are read at each calibration and must be set before it runs.
    calibration->set_selected_triggers(
        shared_config().texts("modules/body/calibrate_triggers/selected_triggers_to_calibrate"));
    calibration->calibrate();
}

}  // namespace

ModuleKind& BodyModule::kind() {
    static ModuleKind body_kind = [] {
        ModuleKind k("BodyModule", &Module::kind());
        k.own_position_class = position_class<BodyPosition>();
        k.own_gesture_class = gesture_class<BodyGesture>();
        k.own_landmark_detector_class = landmark_detector_class<BodyLandmarkDetector>();
        k.own_tracker_names = NameSet{"body"};
        k.own_do_pre_initialization = do_pre_initialization;
        k.own_calibrate = calibrate;
        k.own_instantiate = module_instance<BodyModule>();
        return k;
    }();
    return body_kind;
}

BodyModule::BodyModule() : Module(kind()) {}

// Reading the bound here makes a bad setting fail at loading, before a gesture is built.
void load_body_module() {
    (void)BodyModule::kind();
    (void)BodyGesture::queue_bound();
    (void)BodyPosition::class_fields();
}

}  // namespace velquin
