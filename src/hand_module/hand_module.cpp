/*
 * Builds the hand kind on the first call of kind() and gives that same object to each HandModule.
 * load_hand_module() makes the call at load time and reads two settings there.
 */
#include "hand_module/hand_module.hpp"

#include "tools/config_reader.hpp"

namespace velquin {

ModuleKind& HandModule::kind() {
    // A local static is initialised once, even if several threads make the first call together.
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
    // Values that cannot be used stop the program now, not later inside a frame.
    (void)HandGesture::queue_bound();
    (void)shared_config().integer("modules/hand/max_num_hands");
}

}  // namespace velquin
