// Chooses the bars of the spoken commands from the tuning part of the speech corpus: every shipped
// command phrase in the tuning voices (clean, under noise, in a room) against talk (clean and
// under noise), recordings and noise, each fed straight to the recogniser over the shipped
// model. A command's bars (its fit, its margin and the fit of its word that fits worst) lie above
// every score that talk, noise or another command reached for it, with a margin; commands whose
// keys destroy or close get a wider one, the one that starts dictation the widest, the one that
// stops it none (a stop missed is typed, one heard wrongly only stops dictation). However far
// the others are, a command that acts must be heard better than any other command by a least
// margin. Prints the table, and writes the bars file when asked.
//
//   build/tools/speech_corpus/speech_tuning --help
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "speech_corpus.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "tools/json_editors/json_format.hpp"

using namespace velquin;
using namespace velquin::corpus;

namespace {

constexpr int rate = 16000;
// The samples are heard in this many stripes, each by a recogniser of its own.
constexpr std::size_t stripes = 8;
// How far anything that was not the command stays below a bar (doubled for the commands whose
// keys destroy or close, tripled for the one that starts dictation, which types all that follows).
constexpr double fit_margin = 0.2;
constexpr double margin_margin = 0.25;
constexpr double word_margin = 0.5;
// The lowest fit bar tried.
constexpr double lowest_fit = -3;
// The lowest margin bar of a command that acts: where nothing in the tuning part came near a
// command, no margin at all would do, and then its neighbour said (page up for page down) is
// sent whenever it is heard a little better than itself.
constexpr double least_margin = margin_margin;
// The word bars tried: none beyond what any command needs, or one from -6 to -3 (a stricter one
// would refuse many commands said clearly).
const std::vector<double> word_bars = {CommandBar{}.word, -6, -5.5, -5, -4.5, -4, -3.5, -3};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Sample {
    std::string kind;      // "command", "talk", "noise"
    std::string expected;  // the command said, for "command"
    std::string label;     // voice and condition, or the source
    Samples sound;
    bool dictation = false;  // heard while dictating
};

struct Record {
    const Sample* sample;
    HeardUtterance heard;
};

std::vector<Record> hear(const std::string& model, const std::vector<std::string>& commands,
                         const std::vector<std::string>& dictation_commands, const std::vector<Sample>& samples,
                         const std::vector<std::size_t>& which) {
    CommandBars accept_all;
    accept_all.fallback = {-1e9, -1e9};
    // The speech library's set-up is not safe to run on several threads at once.
    static std::mutex setting_up;
    std::unique_lock guard(setting_up);
    PocketSphinxRecogniser recogniser(model, rate, commands, accept_all, dictation_commands);
    guard.unlock();
    recogniser.hear_dictated_text = false;
    std::vector<Record> records;
    const Sample* current = nullptr;
    recogniser.on_utterance = [&](const HeardUtterance& u) { records.push_back({current, u}); };
    const Samples quiet(rate, 0);
    for (std::size_t i : which) {
        current = &samples[i];
        recogniser.set_dictation(current->dictation);
        Samples sound(quiet.begin(), quiet.begin() + rate / 4);
        sound.insert(sound.end(), current->sound.begin(), current->sound.end());
        sound.insert(sound.end(), quiet.begin(), quiet.end());
        for (std::size_t at = 0; at < sound.size(); at += 8000) {
            std::size_t n = std::min<std::size_t>(8000, sound.size() - at);
            AudioBlock block(n * 2);
            std::copy_n(reinterpret_cast<const std::byte*>(&sound[at]), n * 2, block.data());
            recogniser.accept_waveform(block);
        }
    }
    return records;
}

const char* const kUsage =
    "usage: speech_tuning [--write FILE] [--dump FILE] [--jobs N] [--talk-voices N]\n"
    "  chooses the spoken commands' bars from the tuning part of the speech corpus and prints them\n"
    "  --write FILE        writes the bars file (data/speech_command_bars.json is the shipped one)\n"
    "  --dump FILE         writes every score heard, as CSV\n"
    "  --jobs N            threads, 1 to 8 (default: the cores there are); the bars do not depend on it\n"
    "  --talk-voices N     only the first N talk voices, for a quicker look (figures only, no --write)\n"
    "  --help              this text\n";

struct Options {
    std::string write_to, dump_to;
    std::size_t jobs = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, stripes);
    std::size_t talk_voice_count = talk_voices(Part::tuning).size();
};

// The options, or what is wrong with them; `help` is set when --help was asked for.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& o, bool& help) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            help = true;
            return std::nullopt;
        }
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& a = args[i];
        if (a != "--write" && a != "--dump" && a != "--jobs" && a != "--talk-voices") return "unknown option " + a;
        if (i + 1 >= args.size() || args[i + 1].empty()) return a + " needs a value";
        const std::string& value = args[i + 1];
        if (a == "--write") o.write_to = value;
        if (a == "--dump") o.dump_to = value;
        if (a == "--jobs" || a == "--talk-voices") {
            std::size_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (error != std::errc{} || end != value.data() + value.size() || n < 1 || (a == "--jobs" && n > stripes))
                return a + (a == "--jobs" ? " takes a whole number from 1 to 8, not " : " takes a whole number from 1, not ") + value;
            (a == "--jobs" ? o.jobs : o.talk_voice_count) = n;
        }
    }
    if (!o.write_to.empty() && o.talk_voice_count < talk_voices(Part::tuning).size())
        return "bars from some of the talk voices are not written (--write with --talk-voices)";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (const auto wrong = parse(std::vector<std::string>(argv + 1, argv + argc), options, help)) {
        std::fprintf(stderr, "speech_tuning: %s\n%s", wrong->c_str(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string& write_to = options.write_to;
    const std::string& dump_to = options.dump_to;
    const std::size_t jobs = options.jobs;
    const std::size_t talk_voice_count = options.talk_voice_count;
    if (std::string tool = missing_tools(); !tool.empty()) {
        std::fprintf(stderr, "speech_tuning: %s is missing (setup/install-deps.sh)\n", tool.c_str());
        return 1;
    }
    const std::string source = VELQUIN_SOURCE_DIR;
    const std::string model = source + "/data/ml_models/speech/pocketsphinx-en-us";

    // The shipped phrases, and which of them destroy or close.
    Value gestures = velquin::read_json(read_text(source + "/data/gestures.json"))["speech"];
    Value events = velquin::read_json(read_text(source + "/data/events.json"));
    std::vector<std::string> commands, dictation_commands;
    std::set<std::string> strict;
    std::string start_dictation, stop_dictation;
    for (auto it = events.begin(); it != events.end(); ++it) {
        if ((*it)["type"] != "SpeechEvent") continue;
        std::string gesture = (*it)["args"]["phrase"].get<std::string>();
        std::string phrase = gestures[gesture].begin().key();
        commands.push_back(phrase);
        const Value& handler = (*it)["triggers"][gesture];
        if (destructive_functions().count(handler[1].get<std::string>())) strict.insert(phrase);
        if (handler[0] == "Transcriber" && handler[1] == "stop_transcribe") {
            dictation_commands.push_back(phrase);
            stop_dictation = phrase;
        }
        if (handler[0] == "Transcriber" && handler[1] == "start_transcribe") start_dictation = phrase;
    }

    Maker maker(rate);
    std::vector<Sample> samples;
    int seed = 0;
    for (const auto& voice : command_voices(Part::tuning))
        for (const auto& c : commands) {
            bool dictating = std::count(dictation_commands.begin(), dictation_commands.end(), c) > 0;
            Samples s = maker.speak(voice, c);
            samples.push_back({"command", c, voice.label + " clean", s, dictating});
            samples.push_back({"command", c, voice.label + " noise 15 dB",
                               maker.with_noise(s, 15, 0.2, Part::tuning, seed++), dictating});
            samples.push_back({"command", c, voice.label + " room", maker.reverberant(s), dictating});
        }
    // Talk and noise, both while commands are heard and while dictating.
    std::vector<Sample> others;
    auto talkers = talk_voices(Part::tuning);
    talkers.resize(std::min(talk_voice_count, talkers.size()));
    for (const auto& voice : talkers)
        for (bool noisy : {false, true})
            for (auto& [text, sound] : maker.talk(voice, Part::tuning, noisy))
                others.push_back({"talk", "", voice.label + (noisy ? " noise 15 dB: " : ": ") + text, sound});
    for (const auto& r : recordings(Part::tuning)) others.push_back({"talk", "", r, maker.load(r)});
    for (double level : {-50.0, -35.0})
        others.push_back({"noise", "", "pink noise " + std::to_string(int(level)) + " dBFS",
                          maker.pink_noise(60, level, Part::tuning, seed++)});
    others.push_back({"noise", "", "silence", Samples(60 * rate, 0)});
    for (auto& o : others) {
        samples.push_back(o);
        o.dictation = true;
        samples.push_back(o);
    }

    // Each stripe of samples is heard in order by a recogniser of its own, whichever thread runs
    // it, so that what each has heard before a sample, and so the bars, do not depend on --jobs.
    // A sample and its copy heard while dictating go to one stripe.
    std::vector<std::vector<std::size_t>> stripe_samples(stripes);
    for (std::size_t i = 0; i < samples.size(); ++i) stripe_samples[(i / 2) % stripes].push_back(i);
    std::vector<std::vector<Record>> parts(stripes);
    std::atomic<std::size_t> next_stripe{0};
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < jobs; ++t)
        workers.emplace_back([&] {
            for (std::size_t s; (s = next_stripe++) < stripes;)
                parts[s] = hear(model, commands, dictation_commands, samples, stripe_samples[s]);
        });
    for (auto& w : workers) w.join();
    std::vector<Record> records;
    for (auto& p : parts) records.insert(records.end(), p.begin(), p.end());

    if (!dump_to.empty()) {
        std::ofstream out(dump_to);
        out << "kind,expected,label,dictation,command,fit,margin,frames,speech_frames,phones,heard,weakest_word\n";
        for (const auto& r : records)
            out << r.sample->kind << ",\"" << r.sample->expected << "\",\"" << r.sample->label << "\","
                << r.sample->dictation << ",\""
                << r.heard.command << "\"," << r.heard.fit << "," << r.heard.margin << "," << r.heard.frames << "," << r.heard.speech_frames << "," << r.heard.phones << ",\"" << r.heard.heard << "\"," << r.heard.weakest_word << "\n";
    }

    // Per command: the bars that let the most of its own utterances through while everything
    // else heard as it (talk, noise, other commands) stays below at least one bar by a margin.
    Value bars = Value::object();
    CommandBar strictest{lowest_fit, 0};
    int passed_all = 0, total_all = 0;
    std::printf("%-16s %7s %7s %7s %9s\n", "command", "fit", "margin", "word", "passed");
    for (const auto& c : commands) {
        std::vector<const Record*> own, others;
        for (const auto& r : records) {
            if (r.heard.command != c || !PocketSphinxRecogniser::could_be_command(r.heard)) continue;
            bool is_own = r.sample->kind == "command" && r.sample->expected == c;
            // While dictating only the phrase that stops it acts, and only then.
            if (!is_own && r.sample->dictation != (c == stop_dictation)) continue;
            (is_own ? own : others).push_back(&r);
        }
        // The phrase that stops dictation is heard only while dictating, where a wrong one at worst
        // stops it and a missed one is typed into the document: it keeps out what else reached it
        // while dictating, with no margin beyond that.
        const double strictness = c == start_dictation ? 3 : strict.count(c) ? 2 : c == stop_dictation ? 0 : 1;
        const double fit_gap = strictness * fit_margin;
        const double margin_gap = strictness * margin_margin;
        const double word_gap = strictness * word_margin;
        // The strictest of equally good bars (by fit and margin, then by the word bar); for the
        // phrase that stops dictation, which is heard only while dictating and at worst stops
        // it, the loosest.
        const auto strictness_of = [](const CommandBar& b) { return std::make_pair(b.fit + b.margin, b.word); };
        CommandBar best{1, 10, 0};
        long best_passed = -1;
        for (int f = 0; f <= 40; ++f)
            for (int m = 0; m <= 32; ++m)
                for (double w : word_bars) {
                    const CommandBar bar{lowest_fit + f * 0.1, m * 0.125, w};
                    // The phrase that stops dictation sends no key: heard wrongly, it at worst stops it.
                    if (c != stop_dictation && bar.margin < least_margin) continue;
                    const CommandBar with_gaps{bar.fit - fit_gap, bar.margin - margin_gap, bar.word - word_gap};
                    bool clear = std::none_of(others.begin(), others.end(),
                                              [&](const Record* r) { return reaches(r->heard, with_gaps); });
                    if (!clear) continue;
                    long passed = std::count_if(own.begin(), own.end(),
                                                [&](const Record* r) { return reaches(r->heard, bar); });
                    const bool preferred = c == stop_dictation ? strictness_of(bar) < strictness_of(best)
                                                               : strictness_of(bar) > strictness_of(best);
                    if (passed > best_passed || (passed == best_passed && preferred)) best = bar, best_passed = passed;
                }
        best.fit = std::round(best.fit * 100) / 100;
        best.margin = std::round(best.margin * 1000) / 1000;
        strictest.fit = std::max(strictest.fit, best.fit);
        strictest.margin = std::max(strictest.margin, best.margin);
        strictest.word = std::max(strictest.word, best.word);
        const std::size_t said = command_voices(Part::tuning).size() * 3;
        passed_all += static_cast<int>(std::max(best_passed, 0L));
        total_all += static_cast<int>(said);
        std::printf("%-16s %7.2f %7.3f %7.1f %5ld/%-3zu%s\n", c.c_str(), best.fit, best.margin, best.word,
                    std::max(best_passed, 0L), said,
                    c == start_dictation  ? " strictest"
                    : c == stop_dictation ? " loosest"
                    : strict.count(c)     ? " strict"
                                          : "");
        bars[c] = Value{{"fit", best.fit}, {"margin", best.margin}, {"word", best.word}};
    }
    std::printf("bar of other phrases: fit %.2f, margin %.3f, word %.1f; commands passed: %d of %d\n", strictest.fit,
                strictest.margin, strictest.word, passed_all, total_all);
    if (!write_to.empty()) {
        const Value file{{"command_bars", bars},
                         {"other_phrases", {{"fit", strictest.fit}, {"margin", strictest.margin}, {"word", strictest.word}}}};
        std::ofstream(write_to, std::ios::binary) << write_json(file);
        std::printf("written to %s\n", write_to.c_str());
    }
    return 0;
}
