#pragma once
// The speech modality: one tracker "speech" of SpeechPosition, one-frame SpeechGestures, and the
// detector over the speech assistant.
#include "core/module.hpp"
#include "speech_module/speech_gesture.hpp"
#include "speech_module/speech_landmark_detector.hpp"
#include "speech_module/speech_position.hpp"

namespace velquin {

class SpeechModule : public Module {
public:
    // The kind held under "speech". Its pre-initialisation checks that the speech model folder
    // exists: FileNotFoundError "[Speech Module] <path> not found", tried again next time.
    static ModuleKind& kind();

    SpeechModule();

    // Resets the tracker, then ends the assistant when it runs (also during dictation).
    void reset() override;
};

// The speech module component's set-up in the program's load order: defines the kind.
void load_speech_module();

}  // namespace velquin
