#pragma once
// The offline recogniser for a PocketSphinx model folder: an acoustic model folder (holding
// "mdef"), a pronunciation dictionary (*.dict) and a general language model (*.lm.bin, *.lm);
// a phone language model (*-phone.lm.bin) beside them is used when present.
//
// The sound as it comes is heard by a voice detector, which ends utterances, and during dictation
// by the general language model (the text). Each utterance is then heard again whole, with its
// steady noise taken out (suppress_noise), by a grammar of the spoken commands (the best command)
// and by a phone loop (how well any speech at all explains the sound).
// A command is taken only when it reaches its three bars (CommandBars): it must explain the
// sound almost as well as the phone loop does, clearly better than any other command (the
// sound heard again, without pruning, with and without it), and its worst-fitting word must
// fit well enough; the utterance must be short (at most 3 s), and none of the command's words
// may fit its sounds far worse than a said command's words do.
// Anything else (noise, talk, a word that merely sounds like a command) gives an empty text,
// since a missed command costs a repeat and a wrong one may cut text or close a window. During
// dictation the language model's text is taken as heard, unless a dictation command (the one
// that stops it) passes its bars; that command is heard only then, so it is never confused
// with one that acts outside dictation.
//
// Results come in the shape the assistant expects. An utterance ends when the voice detector
// hears silence after speech; its final text is first given as the partial result of that block
// and as the final result with a later block (at least 0.3 s later, also when blocks queued up
// while recognition lagged), so that a command that connects a writer (starting dictation) acts
// before its own final text arrives. Partial texts stay empty, so half-heard words fire nothing.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "speech_module/ask_lirra.hpp"
#include "speech_module/resampler.hpp"

struct ps_decoder_s;

namespace velquin {

// The bars a command has to pass, all in log-likelihood per 10 ms frame (higher is stricter):
// `fit`, its acoustic score less the phone loop's (how well the command, rather than any speech
// at all, explains the sound), `margin`, its path score less that of the best other command
// (how sure it is not another command), and `word`, the fit of its word that fits worst (talk
// that shares one word with a command, "turn left here" for "press left arrow", fits the others
// badly). `word` is by default the least that any command needs.
struct CommandBar {
    double fit = 0;
    double margin = 0;
    double word = -8;
    bool operator==(const CommandBar&) const = default;
};
// Commands without a bar of their own get `fallback`.
struct CommandBars {
    CommandBar fallback;
    std::map<std::string, CommandBar> per_command;
    CommandBar of(const std::string& command) const;
};

// What the recogniser made of one utterance (the tuning tool and the benchmark read it).
struct HeardUtterance {
    std::string heard;    // the language model's text (during dictation)
    std::string command;  // the grammar's best command, "" without one
    double fit = 0;
    double margin = 0;
    double weakest_word = 0;  // the fit of the command's word that fits worst
    int frames = 0;
    int speech_frames = 0;  // of the command's words, without the silence around them
    int phones = 0;         // in the command's pronunciation
    std::string text;     // what was given as the final text
};

// Whether the utterance reaches every one of the bar's three.
bool reaches(const HeardUtterance& u, const CommandBar& bar);

// A faint, fixed pink noise added to the sound before the recogniser: a microphone always has
// some, and the acoustic model was made from such recordings. Exact digital silence (a muted or
// synthetic source, the pauses of a speech synthesiser) otherwise throws the features and the
// voice detector off, so that clean commands were heard far worse than the same under noise.
class NoiseFloor {
public:
    explicit NoiseFloor(double dbfs);
    void add_to(std::vector<std::int16_t>& samples);

private:
    double _next();
    std::uint32_t _state = 0x9e3779b9u;
    double _b[7] = {0, 0, 0, 0, 0, 0, 0};
    double _gain;
};

class PocketSphinxRecogniser : public SpeechRecogniser {
public:
    static constexpr int model_rate = 16000;

    // Whether the utterance is short enough to be its command at all, and each of the command's
    // words fits it at least loosely, whatever its bars.
    static bool could_be_command(const HeardUtterance& u);

    // Whether the folder holds a PocketSphinx model (an acoustic model folder with "mdef").
    static bool holds_model(const std::string& folder);

    // FileNotFoundError "[Speech Module] <path> not found" when nothing is at model_path;
    // RuntimeError naming what is missing or cannot be loaded. Commands with words that the
    // dictionary lacks are left out, with one line on the error stream naming them.
    // `dictation_commands` are the commands heard while dictating.
    PocketSphinxRecogniser(const std::string& model_path, int samplerate, const std::vector<std::string>& commands,
                           CommandBars bars = {}, std::vector<std::string> dictation_commands = {});
    ~PocketSphinxRecogniser() override;
    PocketSphinxRecogniser(const PocketSphinxRecogniser&) = delete;
    PocketSphinxRecogniser& operator=(const PocketSphinxRecogniser&) = delete;

    int accept_waveform(const AudioBlock& block) override;
    std::string result() override;
    std::string partial_result() override;
    void set_dictation(bool on) override { _dictation = on; }
    bool result_is_command() const override { return _final_is_command; }

    // The commands the grammar holds.
    const std::vector<std::string>& commands() const { return _commands; }
    // Hears every utterance as it ends, on the recogniser's thread.
    std::function<void(const HeardUtterance&)> on_utterance;
    // Whether the language model hears dictation (off for the tuning tool, which reads only the
    // commands' scores: they do not depend on it).
    bool hear_dictated_text = true;

private:
    struct Ended {
        std::string text;
        bool command;
    };
    // `text_samples` (the same sound over the quieter floor) for the language model, null when it is not heard.
    // `raw` as resampled (kept to be heard again), `samples` over the noise floor for the voice detector.
    void _feed(const std::vector<std::int16_t>& raw, const std::vector<std::int16_t>& samples,
               const std::vector<std::int16_t>* text_samples);
    void _end_utterance();
    std::string _text_of(const HeardUtterance& u) const;
    std::string _wanted_search() const;
    double _margin_of(const std::string& command, const std::vector<std::int16_t>& sound);
    bool _add_unpruned_grammar(const std::string& name, const std::vector<std::string>& commands);

    ps_decoder_s* _general = nullptr;
    ps_decoder_s* _detector = nullptr;  // null without commands
    ps_decoder_s* _grammar = nullptr;   // null without commands
    ps_decoder_s* _phones = nullptr;   // null without commands
    std::vector<std::string> _commands;
    std::vector<std::string> _command_set;         // heard while not dictating
    std::vector<std::string> _dictation_commands;  // heard only while dictating
    std::map<std::string, int> _phone_count;
    std::string _search;                           // the grammar's search in the current utterance
    std::map<std::string, bool> _rescoring;        // unpruned searches, made on first use
    std::vector<std::int16_t> _samples;            // the current utterance, at the model's rate, without the floor
    std::size_t _speech_start = 0;                 // where in _samples the voice detector heard speech
    CommandBars _bars;
    Resampler _resampler;
    NoiseFloor _floor;
    NoiseFloor _text_floor;  // under the sound the general language model hears
    NoiseFloor _heard_again_floor;  // under the utterance heard again with its noise taken out
    bool _dictation = false;
    bool _heard_speech = false;   // in the current utterance
    std::deque<Ended> _ended;     // final texts not yet announced
    std::deque<Ended> _announced; // given as a partial text, due as a final one
    std::chrono::steady_clock::time_point _announced_at;
    std::string _partial;
    std::string _final;
    bool _final_is_command = false;
};

}  // namespace velquin
