#pragma once
// The offline recogniser for a PocketSphinx model folder: an acoustic model folder (holding
// "mdef"), a pronunciation dictionary (*.dict) and a general language model (*.lm.bin, *.lm).
//
// Two decoders hear the same audio: one over the general language model, one over a grammar of
// the spoken commands. While no writer is connected the assistant serves commands: an utterance
// that the language model heard as text containing a command stays that text ("go forward ten
// meters"); otherwise the grammar's command is taken, unless the language model heard far more
// words than the command has. During dictation the language model's text is taken as heard.
//
// Results come in the shape the assistant expects. An utterance ends when the decoder's voice
// detector hears silence after speech; its final text is first given as the partial result of
// that block and as the final result with a later block (at least 0.3 s later, also when blocks
// queued up while recognition lagged), so that a command that connects a writer
// (starting dictation) acts before its own final text arrives, as with a recogniser whose partial
// texts grow into the final one. Partial texts during dictation are the language model's; while
// serving commands they stay empty until the utterance ends, so half-heard words fire nothing.
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "speech_module/ask_lirra.hpp"
#include "speech_module/resampler.hpp"

struct ps_decoder_s;

namespace velquin {

class PocketSphinxRecogniser : public SpeechRecogniser {
public:
    static constexpr int model_rate = 16000;

    // Whether the folder holds a PocketSphinx model (an acoustic model folder with "mdef").
    static bool holds_model(const std::string& folder);

    // FileNotFoundError "[Speech Module] <path> not found" when nothing is at model_path;
    // RuntimeError naming what is missing or cannot be loaded. Commands with words that the
    // dictionary lacks are left out, with one line on the error stream naming them.
    PocketSphinxRecogniser(const std::string& model_path, int samplerate, const std::vector<std::string>& commands);
    ~PocketSphinxRecogniser() override;
    PocketSphinxRecogniser(const PocketSphinxRecogniser&) = delete;
    PocketSphinxRecogniser& operator=(const PocketSphinxRecogniser&) = delete;

    int accept_waveform(const AudioBlock& block) override;
    std::string result() override;
    std::string partial_result() override;
    void set_dictation(bool on) override { _dictation = on; }

    // The commands the grammar holds.
    const std::vector<std::string>& commands() const { return _commands; }

private:
    void _feed(const std::vector<std::int16_t>& samples);
    void _end_utterance();
    std::string _text_of(const std::string& heard, const std::string& command) const;

    ps_decoder_s* _general = nullptr;
    ps_decoder_s* _grammar = nullptr;  // null without commands
    std::vector<std::string> _commands;
    Resampler _resampler;
    bool _dictation = false;
    bool _heard_speech = false;         // in the current utterance
    std::deque<std::string> _ended;     // final texts not yet announced
    std::deque<std::string> _announced; // given as a partial text, due as a final one
    std::chrono::steady_clock::time_point _announced_at;
    std::string _partial;
    std::string _final;
};

}  // namespace velquin
