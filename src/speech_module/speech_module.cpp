#include "speech_module/speech_module.hpp"

#include "speech_module/pocketsphinx_recogniser.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/json_editor.hpp"

namespace velquin {

ModuleKind& SpeechModule::kind() {
    static ModuleKind speech_kind = [] {
        ModuleKind k("SpeechModule", &Module::kind());
        k.own_position_class = position_class<SpeechPosition>();
        k.own_gesture_class = gesture_class<SpeechGesture>();
        k.own_landmark_detector_class = landmark_detector_class<SpeechLandmarkDetector>();
        k.own_tracker_names = NameSet{"speech"};
        k.own_instantiate = module_instance<SpeechModule>();
        // Checked when speech is first needed rather than at start-up, so that a machine
        // without a speech model can still be used by hand.
        k.own_do_pre_initialization = [](ModuleKind&) { check_path(speech_path()); };
        return k;
    }();
    return speech_kind;
}

SpeechModule::SpeechModule() : Module(kind()) {}

void SpeechModule::reset() {
    Module::reset();
    auto assistant = SpeechLandmarkDetector::ask_lirra();
    if (assistant && assistant->get_is_running()) assistant->end();
}

void load_speech_module() {
    (void)SpeechModule::kind();
    // Bars that cannot be used stop the program now, not when speech is first needed. Without
    // the bars file, as without the model, speech stands aside when it is needed; a file that is
    // there but cannot be read is refused as every data file is.
    if (!is_missing_file(speech_bars_path())) (void)speech_command_bars();
}

}  // namespace velquin
