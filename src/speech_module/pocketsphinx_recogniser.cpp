#include "speech_module/pocketsphinx_recogniser.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/errors.hpp"
#include "core/value.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// Voice detection granularity: the end of an utterance is looked for after every tenth of a second.
constexpr std::size_t chunk = PocketSphinxRecogniser::model_rate / 10;
// Frames (10 ms) of silence that end an utterance.
constexpr const char* silence_frames = "30";
// A grammar command is not taken for an utterance in which the language model heard this many
// more words than the command has: that was speech of another kind.
constexpr std::size_t extra_words = 3;
// How long a final text stands as the partial text before it is given as final.
constexpr std::chrono::milliseconds announcement_time{300};

struct ModelFiles {
    std::string acoustic, dictionary, language;
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string acoustic_folder(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec) && fs::exists(entry.path() / "mdef", ec)) return entry.path().string();
    return "";
}

ModelFiles find_model_files(const std::string& folder) {
    ModelFiles files;
    files.acoustic = acoustic_folder(folder);
    std::vector<std::string> dictionaries, language_models;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec)) continue;
        std::string name = entry.path().filename().string();
        if (ends_with(name, ".dict") || ends_with(name, ".dic")) dictionaries.push_back(entry.path().string());
        if (ends_with(name, ".lm.bin") || ends_with(name, ".lm") || ends_with(name, ".lm.dmp"))
            language_models.push_back(entry.path().string());
    }
    auto one = [&](const std::vector<std::string>& found, const char* what) {
        if (found.size() != 1)
            throw RuntimeError("[Speech Module] the speech model in " + folder + " needs exactly one " + what +
                               " (found " + std::to_string(found.size()) + ")");
        return found.front();
    };
    if (files.acoustic.empty())
        throw RuntimeError("[Speech Module] the speech model in " + folder + " has no acoustic model folder");
    files.dictionary = one(dictionaries, "dictionary (*.dict)");
    files.language = one(language_models, "language model (*.lm.bin or *.lm)");
    return files;
}

ps_decoder_t* make_decoder(const ModelFiles& files, const char* language_model) {
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files.acoustic.c_str(), "-dict",
                                   files.dictionary.c_str(), "-vad_postspeech", silence_frames, "-logfn", "/dev/null",
                                   language_model ? "-lm" : nullptr, language_model, nullptr);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder holds its own reference
    return decoder;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string hypothesis(ps_decoder_t* decoder) {
    const char* text = ps_get_hyp(decoder, nullptr);
    return text ? text : "";
}

// The grammar as the decoder's "commands" search. Parsed here rather than by the library's
// ps_set_jsgf_string, which keeps the parsed grammar for ever.
bool set_grammar(ps_decoder_t* decoder, const std::string& text) {
    jsgf_t* grammar = jsgf_parse_string(text.c_str(), nullptr);
    if (!grammar) return false;
    bool done = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(grammar)) {
        float lw = cmd_ln_float32_r(ps_get_config(decoder), "-lw");
        if (fsg_model_t* fsg = jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder), lw)) {
            done = ps_set_fsg(decoder, "commands", fsg) >= 0;
            fsg_model_free(fsg);  // the search holds its own reference
        }
    }
    jsgf_grammar_free(grammar);
    return done;
}

}  // namespace

bool PocketSphinxRecogniser::holds_model(const std::string& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && !acoustic_folder(folder).empty();
}

PocketSphinxRecogniser::PocketSphinxRecogniser(const std::string& model_path, int samplerate,
                                               const std::vector<std::string>& commands)
    : _resampler(samplerate, model_rate) {
    check_path(model_path);
    ModelFiles files = find_model_files(model_path);
    err_set_logfp(nullptr);
    _general = make_decoder(files, files.language.c_str());
    if (!_general) throw RuntimeError("[Speech Module] unable to load the speech model in " + model_path);

    std::vector<std::string> unknown;
    for (const auto& phrase : commands) {
        auto words = words_of(phrase);
        std::string joined;
        for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
        bool known = !words.empty() && joined == phrase;  // the recogniser's text has single spaces
        for (const auto& w : words) {
            char* pronunciation = known ? ps_lookup_word(_general, w.c_str()) : nullptr;
            known = known && pronunciation;
            ckd_free(pronunciation);
        }
        if (!known)
            unknown.push_back(phrase);
        else if (std::find(_commands.begin(), _commands.end(), phrase) == _commands.end())
            _commands.push_back(phrase);
    }
    if (!unknown.empty()) {
        std::string names;
        for (const auto& u : unknown) names += (names.empty() ? "\"" : ", \"") + u + "\"";
        std::cerr << "[Speech Module] not in the speech model's dictionary, so never heard: " << names << std::endl;
    }
    if (!_commands.empty()) {
        std::string grammar = "#JSGF V1.0;\ngrammar commands;\npublic <command> = ";
        for (std::size_t i = 0; i < _commands.size(); ++i) grammar += (i ? " | " : "") + _commands[i];
        grammar += ";\n";
        _grammar = make_decoder(files, nullptr);
        if (!_grammar || !set_grammar(_grammar, grammar) || ps_set_search(_grammar, "commands") < 0) {
            if (_grammar) ps_free(_grammar);
            ps_free(_general);
            throw RuntimeError("[Speech Module] unable to make the grammar of the spoken commands");
        }
        ps_start_utt(_grammar);
    }
    ps_start_utt(_general);
}

PocketSphinxRecogniser::~PocketSphinxRecogniser() {
    // Ended first: a search freed in the middle of an utterance leaves some of it behind.
    if (_grammar) {
        ps_end_utt(_grammar);
        ps_free(_grammar);
    }
    ps_end_utt(_general);
    ps_free(_general);
}

int PocketSphinxRecogniser::accept_waveform(const AudioBlock& block) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(block.data());
    _feed(_resampler.process(samples, block.size() / sizeof(std::int16_t)));
    if (!_announced.empty()) {
        // Blocks that queued up while recognition lagged come in at once: the announcement
        // still stands for a while, so the frame loop sees it before its final text.
        if (std::chrono::steady_clock::now() - _announced_at < announcement_time) {
            _partial = _announced.front();
            return 0;
        }
        _final = _announced.front();
        _announced.pop_front();
        return 1;
    }
    if (!_ended.empty()) {
        _announced.push_back(_ended.front());
        _ended.pop_front();
        _announced_at = std::chrono::steady_clock::now();
        _partial = _announced.back();
        return 0;
    }
    _partial = _dictation && _heard_speech ? hypothesis(_general) : "";
    return 0;
}

std::string PocketSphinxRecogniser::result() { return Value{{"text", _final}}.dump(); }

std::string PocketSphinxRecogniser::partial_result() { return Value{{"partial", _partial}}.dump(); }

void PocketSphinxRecogniser::_feed(const std::vector<std::int16_t>& samples) {
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        std::size_t n = std::min(chunk, samples.size() - at);
        if (ps_process_raw(_general, samples.data() + at, n, FALSE, FALSE) < 0 ||
            (_grammar && ps_process_raw(_grammar, samples.data() + at, n, FALSE, FALSE) < 0))
            throw RuntimeError("[Speech Module] the speech recogniser rejected an audio block");
        bool in_speech = ps_get_in_speech(_general);
        if (in_speech) _heard_speech = true;
        if (_heard_speech && !in_speech) _end_utterance();
    }
}

void PocketSphinxRecogniser::_end_utterance() {
    ps_end_utt(_general);
    std::string heard = hypothesis(_general);
    std::string command;
    if (_grammar) {
        ps_end_utt(_grammar);
        command = hypothesis(_grammar);
        ps_start_utt(_grammar);
    }
    ps_start_utt(_general);
    _heard_speech = false;
    _ended.push_back(_dictation ? heard : _text_of(heard, command));
}

std::string PocketSphinxRecogniser::_text_of(const std::string& heard, const std::string& command) const {
    for (const auto& c : _commands)
        if (heard.find(c) != std::string::npos) return heard;
    if (!command.empty() && words_of(heard).size() <= words_of(command).size() + extra_words) return command;
    return heard;
}

}  // namespace velquin
