#include "hand_module/hand_module.hpp"

namespace velquin {

ModuleKind& HandModule::kind() {
    static ModuleKind hand_kind = [] {
        ModuleKind k("HandModule", &Module::kind());
        k.own_position_class = position_class<HandPosition>();
        k.own_gesture_class = gesture_class<HandGesture>();
        k.own_landmark_detector_class = landmark_detector_class<HandLandmarkDetector>();
        k.own_tracker_names = NameSet{"Right", "Left"};
        k.own_instantiate = module_instance<HandModule>();
        return k;
    }();
    return hand_kind;
}

HandModule::HandModule() : Module(kind()) {}

void load_hand_module() {
    (void)HandModule::kind();
    // A bound that cannot be used stops the program now, not at the first gesture in a frame.
    (void)HandGesture::queue_bound();
}

}  // namespace velquin
