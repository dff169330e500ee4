#pragma once
// The offline recogniser: a model folder loaded by the Vosk library, fed 16-bit mono blocks.
// The library is loaded on first use, so the program runs without it until speech is needed.
#include <memory>
#include <string>

#include "speech_module/ask_lirra.hpp"

namespace velquin {

class VoskRecogniser : public SpeechRecogniser {
public:
    // FileNotFoundError "[Speech Module] <path> not found" when nothing is at model_path;
    // RuntimeError when the library is missing or cannot load the model there.
    VoskRecogniser(const std::string& model_path, int samplerate);
    // The same over the library at library_path (tests).
    VoskRecogniser(const std::string& model_path, int samplerate, const std::string& library_path);
    ~VoskRecogniser() override;
    VoskRecogniser(const VoskRecogniser&) = delete;
    VoskRecogniser& operator=(const VoskRecogniser&) = delete;

    int accept_waveform(const AudioBlock& block) override;
    std::string result() override;
    std::string partial_result() override;

    struct Library;

private:
    // Held so that the library's entry points outlive every recogniser, also at exit.
    std::shared_ptr<const Library> _lib;
    void* _model = nullptr;
    void* _recogniser = nullptr;
};

}  // namespace velquin
