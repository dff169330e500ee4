#include "speech_module/pocketsphinx_recogniser.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

#include "core/errors.hpp"
#include "core/value.hpp"
#include "speech_module/noise_suppressor.hpp"

namespace velquin {

namespace fs = std::filesystem;

namespace {

// Voice detection granularity: the end of an utterance is looked for after every tenth of a second.
constexpr std::size_t chunk = PocketSphinxRecogniser::model_rate / 10;
// Frames (10 ms) of silence that end an utterance.
constexpr const char* silence_frames = "30";
// The sound kept of the current utterance for hearing it again: commands are short.
constexpr std::size_t kept_samples = 8 * PocketSphinxRecogniser::model_rate;
// Of the sound before the voice detector heard speech, heard again with it.
constexpr std::size_t pre_roll = PocketSphinxRecogniser::model_rate / 2;
// Frames (10 ms) of the longest utterance that can be a command: longer ones are talk.
constexpr int longest_command = 300;
// Frames (10 ms) of silence an utterance of a command holds at most, before and after it.
constexpr int longest_pause = 120;
// Frames (10 ms) a command's sounds may last on average.
constexpr int longest_phone = 20;
// The lowest fit (as `CommandBar::fit`, over its own frames) of any word of a command: talk
// forced onto a command ("right" as "right click") often leaves one of its words on sounds it
// fits far worse than any command said does.
constexpr double lowest_word_fit = CommandBar{}.word;
// The margin of a command that no other command can explain at all.
constexpr double no_rival_margin = 100;
// The level of the noise floor added to the sound (RMS, dB below full scale): far below any
// speech, about what a quiet room gives through a microphone. The commands are told apart
// best over -50 dBFS; the general language model, which hears it for text to type, would
// make words of it after a sentence, so it hears a quieter one.
constexpr double noise_floor_dbfs = -50;
constexpr double text_noise_floor_dbfs = -60;
// How long a final text stands as the partial text before it is given as final.
constexpr std::chrono::milliseconds announcement_time{300};

struct ModelFiles {
    std::string acoustic, dictionary, language, phones;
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
        if (ends_with(name, "-phone.lm.bin"))
            files.phones = entry.path().string();
        else if (ends_with(name, ".lm.bin") || ends_with(name, ".lm") || ends_with(name, ".lm.dmp"))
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

using Options = std::vector<std::pair<std::string, std::string>>;

ps_decoder_t* make_decoder(const ModelFiles& files, const Options& extra) {
    // No dither: the noise floor already keeps exact digital silence out, and the library's dither
    // draws on one random generator shared by every decoder in the process, so that what one
    // decoder heard would depend on what the others (on other threads too) had heard.
    std::vector<std::string> args = {"velquin",         "-hmm",         files.acoustic, "-dict",  files.dictionary,
                                     "-dither",         "no",           "-logfn",       "/dev/null",
                                     "-vad_postspeech", silence_frames};
    for (const auto& [option, value] : extra) args.insert(args.end(), {option, value});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), FALSE);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder holds its own reference
    return decoder;
}

// A filler dictionary of silence alone, for the commands' grammar: the model's own also has
// fillers for noise and for any speech, which would let a command hide in a sentence.
class SilenceFillers {
public:
    SilenceFillers() {
        char pattern[] = "/tmp/velquin-fillers-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0) return;
        const char text[] = "<s> SIL\n</s> SIL\n<sil> SIL\n";
        bool written = write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        close(fd);
        path_ = pattern;
        if (!written) path_.clear();
    }
    ~SilenceFillers() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    SilenceFillers(const SilenceFillers&) = delete;
    SilenceFillers& operator=(const SilenceFillers&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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

// Scores in the library's units (scaled logarithms) as natural logarithms.
double in_ln(ps_decoder_t* decoder, double score) {
    // Acoustic scores are kept shifted right by 10 bits.
    return score * 1024.0 * std::log(logmath_get_base(ps_get_logmath(decoder)));
}

// A grammar of the given commands as a search of the decoder. Parsed here rather than by the
// library's ps_set_jsgf_string, which keeps the parsed grammar for ever.
bool add_grammar_text(ps_decoder_t* decoder, const std::string& name, const std::string& rules) {
    const std::string text = "#JSGF V1.0;\ngrammar commands;\n" + rules;
    jsgf_t* grammar = jsgf_parse_string(text.c_str(), nullptr);
    if (!grammar) return false;
    bool done = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(grammar)) {
        float lw = cmd_ln_float32_r(ps_get_config(decoder), "-lw");
        if (fsg_model_t* fsg = jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder), lw)) {
            done = ps_set_fsg(decoder, name.c_str(), fsg) >= 0;
            fsg_model_free(fsg);  // the search holds its own reference
        }
    }
    jsgf_grammar_free(grammar);
    return done;
}

bool add_grammar(ps_decoder_t* decoder, const std::string& name, const std::vector<std::string>& commands) {
    if (commands.empty()) return false;
    std::string rule = "public <command> = ";
    for (std::size_t i = 0; i < commands.size(); ++i) rule += (i ? " | " : "") + commands[i];
    return add_grammar_text(decoder, name, rule + ";\n");
}

// The best path's total score over the samples, heard whole with the named search.
std::optional<double> path_score(ps_decoder_t* decoder, const std::string& search, const std::vector<std::int16_t>& samples,
                                 int& frames) {
    if (ps_set_search(decoder, search.c_str()) < 0 || ps_start_utt(decoder) < 0) return std::nullopt;
    ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    int32 score = 0;
    const char* text = ps_get_hyp(decoder, &score);
    frames = ps_get_n_frames(decoder);
    if (!text || !*text) return std::nullopt;
    return in_ln(decoder, score);
}

}  // namespace

NoiseFloor::NoiseFloor(double dbfs) : _gain(1) {
    // The filter's level is measured on a copy of itself, so that the floor has the level asked.
    NoiseFloor probe = *this;
    double sum = 0;
    const int n = 4 * PocketSphinxRecogniser::model_rate;
    for (int i = 0; i < n; ++i) {
        double v = probe._next();
        sum += v * v;
    }
    _gain = 32767.0 * std::pow(10.0, dbfs / 20) / std::sqrt(sum / n);
}

double NoiseFloor::_next() {
    // xorshift32 for white noise, then Paul Kellet's pink filter.
    _state ^= _state << 13;
    _state ^= _state >> 17;
    _state ^= _state << 5;
    const double white = _state / 2147483648.0 - 1.0;
    _b[0] = 0.99886 * _b[0] + white * 0.0555179;
    _b[1] = 0.99332 * _b[1] + white * 0.0750759;
    _b[2] = 0.96900 * _b[2] + white * 0.1538520;
    _b[3] = 0.86650 * _b[3] + white * 0.3104856;
    _b[4] = 0.55000 * _b[4] + white * 0.5329522;
    _b[5] = -0.7616 * _b[5] - white * 0.0168980;
    const double pink = _b[0] + _b[1] + _b[2] + _b[3] + _b[4] + _b[5] + _b[6] + white * 0.5362;
    _b[6] = white * 0.115926;
    return pink;
}

void NoiseFloor::add_to(std::vector<std::int16_t>& samples) {
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::clamp(std::lround(s + _gain * _next()), -32768L, 32767L));
}

bool PocketSphinxRecogniser::holds_model(const std::string& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && !acoustic_folder(folder).empty();
}

bool reaches(const HeardUtterance& u, const CommandBar& bar) {
    return u.fit >= bar.fit && u.margin >= bar.margin && u.weakest_word >= bar.word;
}

CommandBar CommandBars::of(const std::string& command) const {
    auto it = per_command.find(command);
    return it == per_command.end() ? fallback : it->second;
}

PocketSphinxRecogniser::PocketSphinxRecogniser(const std::string& model_path, int samplerate,
                                               const std::vector<std::string>& commands, CommandBars bars,
                                               std::vector<std::string> dictation_commands)
    : _bars(std::move(bars)),
      _resampler(samplerate, model_rate),
      _floor(noise_floor_dbfs),
      _text_floor(text_noise_floor_dbfs),
      _heard_again_floor(noise_floor_dbfs) {
    check_path(model_path);
    ModelFiles files = find_model_files(model_path);
    err_set_logfp(nullptr);
    _general = make_decoder(files, {{"-lm", files.language}});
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
        int phones = 0;
        for (const auto& w : words) {
            char* pronunciation = known ? ps_lookup_word(_general, w.c_str()) : nullptr;
            phones += pronunciation ? static_cast<int>(words_of(pronunciation).size()) : 0;
            ckd_free(pronunciation);
        }
        _phone_count[phrase] = phones;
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
    for (const auto& c : _commands) {
        bool stops = std::find(dictation_commands.begin(), dictation_commands.end(), c) != dictation_commands.end();
        (stops ? _dictation_commands : _command_set).push_back(c);
    }
    if (!_commands.empty()) {
        SilenceFillers fillers;
        if (fillers.path().empty()) {
            ps_free(_general);
            throw RuntimeError("[Speech Module] unable to make the grammar of the spoken commands");
        }
        // The sound as it comes only tells where an utterance ends; it is heard again by the
        // others. Their voice detectors follow the level of the noise too, which the sound heard
        // again, with its noise taken out, would throw off for the next utterance.
        _detector = make_decoder(files, {{"-fdict", fillers.path()}});
        // Wider beams than the library's: the grammar is small enough to afford them, and its best
        // command is right more often with them.
        _grammar = make_decoder(files, {{"-fdict", fillers.path()},
                                        {"-beam", "1e-80"},
                                        {"-pbeam", "1e-80"},
                                        {"-wbeam", "1e-60"}});
        // Context-independent phones: a phone loop over triphones is far too slow to keep up.
        _phones = make_decoder(files, {{"-allphone_ci", "yes"}});
        bool made = _detector && _grammar && _phones && add_grammar(_detector, "utterances", _commands) &&
                    ps_set_search(_detector, "utterances") >= 0 && add_grammar(_grammar, "dictation", _commands) &&
                    (_command_set.empty() || add_grammar(_grammar, "commands", _command_set));
        if (made) {
            ngram_model_t* phone_model = nullptr;
            if (!files.phones.empty())
                phone_model = ngram_model_read(ps_get_config(_phones), files.phones.c_str(), NGRAM_AUTO,
                                               ps_get_logmath(_phones));
            made = ps_set_allphone(_phones, "phones", phone_model) >= 0 && ps_set_search(_phones, "phones") >= 0;
            if (phone_model) ngram_model_free(phone_model);  // the search holds its own reference
        }
        if (!made) {
            if (_detector) ps_free(_detector);
            if (_grammar) ps_free(_grammar);
            if (_phones) ps_free(_phones);
            ps_free(_general);
            throw RuntimeError("[Speech Module] unable to make the grammar of the spoken commands");
        }
        ps_start_utt(_detector);
        _search = _wanted_search();
    }
    ps_start_utt(_general);
}

PocketSphinxRecogniser::~PocketSphinxRecogniser() {
    // Ended first: a search freed in the middle of an utterance leaves some of it behind.
    if (_detector) {
        ps_end_utt(_detector);
        ps_free(_detector);
    }
    if (_grammar) ps_free(_grammar);
    if (_phones) {
        // The phone loop keeps the phones it last gave until another utterance starts.
        ps_start_utt(_phones);
        ps_end_utt(_phones);
        ps_free(_phones);
    }
    ps_end_utt(_general);
    ps_free(_general);
}

int PocketSphinxRecogniser::accept_waveform(const AudioBlock& block) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(block.data());
    const std::vector<std::int16_t> raw = _resampler.process(samples, block.size() / sizeof(std::int16_t));
    std::vector<std::int16_t> sound = raw;
    // The language model, the costliest search, is heard only for text to type.
    const bool hear_text = (_dictation && hear_dictated_text) || !_grammar;
    std::vector<std::int16_t> text_sound;
    if (hear_text) {
        text_sound = sound;
        _text_floor.add_to(text_sound);
    }
    _floor.add_to(sound);
    _feed(raw, sound, hear_text ? &text_sound : nullptr);
    if (!_announced.empty()) {
        // Blocks that queued up while recognition lagged come in at once: the announcement
        // still stands for a while, so the frame loop sees it before its final text.
        if (std::chrono::steady_clock::now() - _announced_at < announcement_time) {
            _partial = _announced.front().text;
            return 0;
        }
        _final = _announced.front().text;
        _final_is_command = _announced.front().command;
        _announced.pop_front();
        return 1;
    }
    if (!_ended.empty()) {
        _announced.push_back(_ended.front());
        _ended.pop_front();
        _announced_at = std::chrono::steady_clock::now();
        _partial = _announced.back().text;
        return 0;
    }
    _partial = "";
    return 0;
}

std::string PocketSphinxRecogniser::result() { return Value{{"text", _final}}.dump(); }

std::string PocketSphinxRecogniser::partial_result() { return Value{{"partial", _partial}}.dump(); }

void PocketSphinxRecogniser::_feed(const std::vector<std::int16_t>& raw, const std::vector<std::int16_t>& samples,
                                   const std::vector<std::int16_t>* text_samples) {
    ps_decoder_t* text = text_samples ? _general : nullptr;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        std::size_t n = std::min(chunk, samples.size() - at);
        for (ps_decoder_t* d : {text, _detector}) {
            if (!d) continue;
            const std::int16_t* from = (d == text ? text_samples->data() : samples.data()) + at;
            if (ps_process_raw(d, from, n, FALSE, FALSE) < 0)
                throw RuntimeError("[Speech Module] the speech recogniser rejected an audio block");
        }
        if (_grammar) {
            _samples.insert(_samples.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
            if (_samples.size() > kept_samples) {
                const std::size_t dropped = _samples.size() - kept_samples;
                _samples.erase(_samples.begin(), _samples.begin() + static_cast<long>(dropped));
                _speech_start = _speech_start > dropped ? _speech_start - dropped : 0;
            }
        }
        bool in_speech = ps_get_in_speech(_detector ? _detector : _general);
        // A switch to or from dictation takes effect with the next utterance.
        if (in_speech && !_heard_speech) {
            _speech_start = _samples.size();
            _search = _wanted_search();
        }
        if (in_speech) _heard_speech = true;
        if (_heard_speech && !in_speech) _end_utterance();
    }
}

std::string PocketSphinxRecogniser::_wanted_search() const {
    return _dictation || _command_set.empty() ? "dictation" : "commands";
}

bool PocketSphinxRecogniser::_add_unpruned_grammar(const std::string& name, const std::vector<std::string>& commands) {
    // A search takes the decoder's beams when it is made. Without pruning, the path that ends a
    // command is kept even where a command's first word explains the sound far better (talk
    // such as "right" against "right click"); pruned, the search then ended without any.
    cmd_ln_t* config = ps_get_config(_grammar);
    const char* beams[] = {"-beam", "-pbeam", "-wbeam"};
    double kept[3];
    for (int i = 0; i < 3; ++i) {
        kept[i] = cmd_ln_float64_r(config, beams[i]);
        cmd_ln_set_float64_r(config, beams[i], 1e-300);
    }
    const bool made = add_grammar(_grammar, name, commands);
    for (int i = 0; i < 3; ++i) cmd_ln_set_float64_r(config, beams[i], kept[i]);
    return made;
}

double PocketSphinxRecogniser::_margin_of(const std::string& command, const std::vector<std::int16_t>& sound) {
    // The same sound heard again with all commands and without the command: how much better
    // the command explains it than the next best.
    const std::vector<std::string>& all = _search == "commands" ? _command_set : _commands;
    const std::string again = _search + " again";
    if (!_rescoring.count(again)) _rescoring[again] = _add_unpruned_grammar(again, all);
    const std::string without = _search + " without " + command;
    if (!_rescoring.count(without)) {
        std::vector<std::string> others;
        for (const auto& c : all)
            if (c != command) others.push_back(c);
        _rescoring[without] = _add_unpruned_grammar(without, others);
    }
    if (!_rescoring[again]) return -no_rival_margin;
    int frames = 0, other_frames = 0;
    auto best = path_score(_grammar, again, sound, frames);
    auto next = _rescoring[without] ? path_score(_grammar, without, sound, other_frames) : std::nullopt;
    if (!best || frames <= 0) return -no_rival_margin;
    if (!next) return no_rival_margin;
    return (*best - *next) / frames;
}

void PocketSphinxRecogniser::_end_utterance() {
    HeardUtterance u;
    ps_end_utt(_general);
    u.heard = hypothesis(_general);
    if (_grammar) {
        ps_end_utt(_detector);
        // Heard again whole, with the noise taken out, from a little before the voice detector
        // heard speech (the silence before is no help); what was heard as it came in only
        // found where the utterance lies.
        const std::size_t from = _speech_start > pre_roll ? _speech_start - pre_roll : 0;
        std::vector<std::int16_t> sound = suppress_noise(std::vector<std::int16_t>(
            _samples.begin() + static_cast<long>(std::min(from, _samples.size())), _samples.end()));
        _heard_again_floor.add_to(sound);
        // Not the last utterance's command, should the library refuse to hear this one (or the
        // phone loop hear nothing of it).
        int phone_frames = 0;
        const bool heard_again =
            path_score(_grammar, _search, sound, u.frames) && path_score(_phones, "phones", sound, phone_frames);
        u.command = heard_again ? hypothesis(_grammar) : "";
        if (!u.command.empty() && u.frames > 0) {
            struct Span {
                int first = 0, last = 0;
                double score = 0;
            };
            std::vector<Span> phones;
            double loop_score = 0;
            for (ps_seg_t* seg = ps_seg_iter(_phones); seg; seg = ps_seg_next(seg)) {
                Span p;
                int32 ascr = 0, lscr = 0, lback = 0;
                ps_seg_frames(seg, &p.first, &p.last);
                ps_seg_prob(seg, &ascr, &lscr, &lback);
                p.score = in_ln(_phones, ascr);
                loop_score += p.score;
                phones.push_back(p);
            }
            double command_score = 0;  // acoustic, without what the grammar added; fillers included
            u.weakest_word = no_rival_margin;
            for (ps_seg_t* seg = ps_seg_iter(_grammar); seg; seg = ps_seg_next(seg)) {
                int32 ascr = 0, lscr = 0, lback = 0;
                ps_seg_prob(seg, &ascr, &lscr, &lback);
                command_score += in_ln(_grammar, ascr);
                const std::string word = ps_seg_word(seg);
                if (word.empty() || word.front() == '<' || word.front() == '[') continue;
                int first = 0, last = 0;
                ps_seg_frames(seg, &first, &last);
                u.speech_frames += last - first + 1;
                // The phone loop over the word's frames, each of its phones in the part it overlaps.
                double loop = 0;
                for (const auto& p : phones) {
                    const int overlap = std::min(last, p.last) - std::max(first, p.first) + 1;
                    if (overlap > 0) loop += p.score * overlap / (p.last - p.first + 1);
                }
                u.weakest_word = std::min(u.weakest_word, (in_ln(_grammar, ascr) - loop) / (last - first + 1));
            }
            u.fit = (command_score - loop_score) / u.frames;
            u.phones = _phone_count[u.command];
            // Heard again only when it can still pass: that is the costly part.
            CommandBar before_margin = _bars.of(u.command);
            before_margin.margin = -std::numeric_limits<double>::infinity();
            u.margin = could_be_command(u) && reaches(u, before_margin) ? _margin_of(u.command, sound) : -no_rival_margin;
        }
        ps_start_utt(_detector);
        _samples.clear();
    }
    ps_start_utt(_general);
    _heard_speech = false;
    u.text = _text_of(u);
    bool command = !u.command.empty() && u.text == u.command;
    _ended.push_back({u.text, command});
    if (on_utterance) on_utterance(u);
}

bool PocketSphinxRecogniser::could_be_command(const HeardUtterance& u) {
    // A sentence forced onto a command stretches its sounds far beyond how long they last, or
    // leaves the rest of it to the silence around the command.
    return !u.command.empty() && u.frames <= longest_command &&
           u.speech_frames <= longest_phone * std::max(u.phones, 1) && u.frames - u.speech_frames <= longest_pause &&
           u.weakest_word >= lowest_word_fit;
}

std::string PocketSphinxRecogniser::_text_of(const HeardUtterance& u) const {
    bool passes = could_be_command(u) && reaches(u, _bars.of(u.command));
    if (!_dictation) return passes ? u.command : "";
    bool stops = std::find(_dictation_commands.begin(), _dictation_commands.end(), u.command) !=
                 _dictation_commands.end();
    return passes && stops ? u.command : u.heard;
}

}  // namespace velquin
