// The speech tables: the test part of the speech corpus (voices, talk, noise and recordings that
// the tuning tool never hears) played through the virtual microphone, PortAudio, the assistant
// over the shipped model and data, the speech module, the shipped speech events and the real
// handler registry. Every miss is printed. Each voice and condition is a test of its own, so
// that they run side by side; the last one adds up the command table.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "real_speech.hpp"
#include "speech_corpus.hpp"

namespace velquin::testing {
namespace {

using corpus::Part;

void print(const std::string& tag, const std::string& line) { std::cout << "[ " << tag << " ] " << line << std::endl; }

// What the tuning tool chooses its bars from must tell nothing about the tables: no base voice (an
// espeak-ng voice or variant, a flite speaker, at any speed), phrase, text or recording of one
// part is in the other.
TEST(SpeechCorpus, TheTuningPartSharesNothingWithTheTestPart) {
    auto voices = [](Part part) {
        std::set<std::string> names;
        for (const auto& list : {corpus::command_voices(part), corpus::talk_voices(part)})
            for (const auto& v : list)
                for (const auto& base : corpus::base_voices(v)) names.insert(base);
        return names;
    };
    auto shared = [](const std::set<std::string>& a, const std::vector<std::string>& b) {
        std::string out;
        for (const auto& x : b)
            if (a.count(x)) out += " \"" + x + "\"";
        return out;
    };
    const auto tuning_voices = voices(Part::tuning), test_voices = voices(Part::test);
    EXPECT_EQ(shared(tuning_voices, {test_voices.begin(), test_voices.end()}), "") << "voices in both parts";
    const auto phrases = corpus::talk_phrases(Part::tuning), recordings = corpus::recordings(Part::tuning);
    EXPECT_EQ(shared({phrases.begin(), phrases.end()}, corpus::talk_phrases(Part::test)), "") << "talk in both parts";
    EXPECT_EQ(shared({recordings.begin(), recordings.end()}, corpus::recordings(Part::test)), "")
        << "recordings in both parts";
    EXPECT_NE(corpus::paragraph(Part::tuning), corpus::paragraph(Part::test));
}

TEST(SpeechCorpus, BaseVoicesAreTheVoiceAndVariantOrTheSpeaker) {
    using corpus::base_voices;
    EXPECT_EQ(base_voices({"espeak-ng", "en-us+f3", 125, ""}),
              (std::vector<std::string>{"espeak-ng voice en-us", "espeak-ng variant f3"}));
    EXPECT_EQ(base_voices({"espeak-ng", "en+m7", 150, ""}),
              (std::vector<std::string>{"espeak-ng voice en-gb", "espeak-ng variant m7"}));
    EXPECT_EQ(base_voices({"espeak-ng", "en-gb", 185, ""}),
              (std::vector<std::string>{"espeak-ng voice en-gb", "espeak-ng variant none"}));
    EXPECT_EQ(base_voices({"flite", "kal16", 100, ""}), std::vector<std::string>{"flite speaker kal"});
    EXPECT_EQ(base_voices({"flite", "awb_time", 100, ""}), std::vector<std::string>{"flite speaker awb"});
}

// What each voice and condition, and each talk set, heard, for the tests that add them up: only
// this run's (ctest runs a case that empties the folder first; a run of the whole binary empties
// it itself).
const std::string results_dir = VELQUIN_SPEECH_TABLE_RESULTS;

class FreshResults : public ::testing::Environment {
    void SetUp() override {
        if (GTEST_FLAG_GET(filter) == "*") std::filesystem::remove_all(results_dir);
    }
};
[[maybe_unused]] ::testing::Environment* const fresh_results = ::testing::AddGlobalTestEnvironment(new FreshResults);

void write_result(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(results_dir);
    std::ofstream(results_dir + "/" + name) << text;
}

// The phrases whose keys destroy, close or open something.
std::set<std::string> destructive_phrases() {
    std::set<std::string> phrases;
    for (const auto& [event, binding] : speech_events())
        if (corpus::destructive_functions().count(binding.handler.second)) phrases.insert(binding.phrase);
    return phrases;
}

// ---- silence and noise: no command at all

struct Noise {
    const char* name;
    double dbfs;  // below -200: digital silence
};

void PrintTo(const Noise& n, std::ostream* os) { *os << n.name; }

class SilenceAndNoise : public ::testing::TestWithParam<Noise>, public RealSpeechRoad {};

TEST_P(SilenceAndNoise, SixtySecondsFireNoCommand) {
    if (!ready_for_corpus(16000)) GTEST_SKIP() << problem;
    const Noise noise = GetParam();
    Samples sound = noise.dbfs < -200 ? Samples(60 * mic->rate, 0) : maker->pink_noise(60, noise.dbfs, Part::test, 0);
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(false_commands_in(sound, [&](const std::string& line) { print("FALSE   ", noise.name + (" " + line)); }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Table, SilenceAndNoise,
                         ::testing::Values(Noise{"DigitalSilence", -1000}, Noise{"PinkNoiseMinus50dBFS", -50},
                                           Noise{"PinkNoiseMinus35dBFS", -35}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- talk: at most one command per five minutes of speech, added up over every talk set

struct TalkSet {
    const char* name;
    int voice;  // of the talk voices; -1 for the recordings
    bool noisy = false;  // pink noise 15 dB below the voice, as a fan or a street gives
};

void PrintTo(const TalkSet& t, std::ostream* os) { *os << t.name; }

class Talk : public ::testing::TestWithParam<TalkSet>, public RealSpeechRoad {};

TEST_P(Talk, FiresNoCommandThatDestroysClosesOrOpens) {
    if (!ready_for_corpus(16000)) GTEST_SKIP() << problem;
    const TalkSet set = GetParam();
    std::vector<std::pair<std::string, Samples>> utterances;
    if (set.voice >= 0) {
        const corpus::Voice voice = corpus::talk_voices(Part::test)[set.voice];
        const std::string label = voice.label + (set.noisy ? " under noise: " : ": ");
        for (auto& [text, sound] : maker->talk(voice, Part::test, set.noisy)) utterances.emplace_back(label + text, sound);
    } else {
        for (const auto& path : corpus::recordings(Part::test)) utterances.emplace_back(path, maker->load(path));
    }
    double seconds = 0;
    for (const auto& [name, sound] : utterances) {
        ASSERT_FALSE(sound.empty()) << name;
        seconds += static_cast<double>(sound.size()) / mic->rate;
    }
    std::vector<std::string> heard;
    const int fired = false_commands(utterances, [](const std::string& line) { print("FALSE   ", line); }, &heard);
    print("TALK    ", std::to_string(fired) + " commands in " + std::to_string(seconds) + " s of speech");
    write_result(std::string("talk-") + set.name, std::to_string(seconds) + " " + std::to_string(fired) + "\n");
    const auto destructive = destructive_phrases();
    for (const auto& phrase : heard) EXPECT_FALSE(destructive.count(phrase)) << "talk fired \"" << phrase << "\"";
    if (set.voice < 0) {
        EXPECT_EQ(fired, 0) << "the recordings fired commands";
    }
}

std::vector<TalkSet> talk_sets() {
    return {{"PhrasesAndParagraphInTheFirstVoice", 0},
            {"PhrasesAndParagraphInTheSecondVoice", 1},
            {"PhrasesAndParagraphInTheFirstVoiceUnderNoise", 0, true},
            {"PhrasesAndParagraphInTheSecondVoiceUnderNoise", 1, true},
            {"Recordings", -1}};
}

INSTANTIATE_TEST_SUITE_P(Table, Talk, ::testing::ValuesIn(talk_sets()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- every shipped command in every voice, clean and under noise

struct Condition {
    int voice;  // of the command voices
    bool noisy;
};

std::string condition_name(const Condition& c) {
    const corpus::Voice v = corpus::command_voices(Part::test)[c.voice];
    std::string name = v.engine + "_" + v.name + "_" + std::to_string(v.speed) + (c.noisy ? "_noise15dB" : "_clean");
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void PrintTo(const Condition& c, std::ostream* os) { *os << condition_name(c); }

// The bounds of the command table, all made by one rule from one measurement of the shipped bars:
// the lowest of the measured runs less their spread (the highest less the lowest), as block
// timing moves where utterances end. For a voice and condition that is the lowest of every cell
// of every run, less the widest spread of one cell over the runs. The measurement, and how to
// make it again (after a change of the bars, the phrases, the model or the rows):
//   build/bench/speech_bench --bounds RUNS --jobs 8   (prints each figure's lowest, spread and bound)
// Six runs, eight rows at once on two cores beside a build of the project: clean 198 to 201 of
// 224, under noise 157 to 166, each voice and condition at least 15 of 28 and one cell at most 4
// apart from run to run.
struct Measured {
    int lowest;
    int spread;
    constexpr int bound() const { return lowest - spread; }
};
constexpr Measured per_voice_and_condition{15, 4};
constexpr Measured clean_overall{198, 3};
constexpr Measured noisy_overall{157, 9};

class Commands : public ::testing::TestWithParam<Condition>, public RealSpeechRoad {};

TEST_P(Commands, AreHeardAsThemselves) {
    const Condition c = GetParam();
    // Noise at the rate of a real microphone, so that the resampler is in the road too.
    if (!ready_for_corpus(c.noisy ? 44100 : 16000)) GTEST_SKIP() << problem;
    const corpus::Voice voice = corpus::command_voices(Part::test)[c.voice];
    CommandTally t = say_every_command(voice, c.noisy, c.voice * 100, [](const std::string& line) { print("MISS    ", line); });
    const int total = static_cast<int>(speech_events().size());
    print("COMMANDS", voice.label + (c.noisy ? ", noise 15 dB: " : ", clean: ") + std::to_string(t.right) + " right, " +
                          std::to_string(t.wrong) + " wrong, " + std::to_string(t.nothing) + " not heard of " +
                          std::to_string(total));
    std::string result = voice.engine + " " + voice.name + "\n" + std::to_string(c.noisy) + " " + std::to_string(t.right) +
                         " " + std::to_string(t.wrong) + " " + std::to_string(t.nothing) + "\n";
    for (const auto& phrase : t.heard) result += phrase + "\n";
    write_result("commands-" + condition_name(c), result);
    EXPECT_GE(t.right, per_voice_and_condition.bound()) << "a voice in this condition";
}

std::vector<Condition> conditions() {
    std::vector<Condition> all;
    for (int v = 0; v < static_cast<int>(corpus::command_voices(Part::test).size()); ++v)
        for (bool noisy : {false, true}) all.push_back({v, noisy});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(conditions()),
                         [](const auto& info) { return condition_name(info.param); });

struct ConditionResult {
    std::string voice;  // engine and voice, whatever the speed
    bool noisy = false;
    int right = 0, wrong = 0, nothing = 0;
    std::set<std::string> heard;
};

// Runs after every voice and condition (ctest orders it so).
TEST(CommandsOverall, AreHeardAsTheReadmeSays) {
    std::vector<ConditionResult> results;
    for (const auto& c : conditions()) {
        std::ifstream in(results_dir + "/commands-" + condition_name(c));
        ConditionResult r;
        if (!std::getline(in, r.voice) || !(in >> r.noisy >> r.right >> r.wrong >> r.nothing)) continue;
        for (std::string phrase; std::getline(in, phrase);)
            if (!phrase.empty()) r.heard.insert(phrase);
        results.push_back(r);
    }
    if (results.empty()) GTEST_SKIP() << "no voice of the command table ran";
    ASSERT_EQ(results.size(), conditions().size()) << "some voices of the command table did not run";
    int clean = 0, noisy = 0, wrong = 0, total = 0;
    for (const auto& r : results) {
        (r.noisy ? noisy : clean) += r.right;
        wrong += r.wrong;
        total += r.right + r.wrong + r.nothing;
    }
    std::cout << "[ OVERALL  ] clean " << clean << ", under noise " << noisy << " right, " << wrong << " wrong of "
              << total << std::endl;
    EXPECT_GE(clean, clean_overall.bound()) << "right commands said clean";
    EXPECT_GE(noisy, noisy_overall.bound()) << "right commands said under noise";
    EXPECT_LE(wrong * 100, total) << "wrong commands";

    // The phrase that moves to the next mode, the only way out of the start-up dialog's game
    // mode, is heard clean in every row, and every phrase in at least half of them. The goal is
    // every phrase in half of each voice's rows (its speeds): where one is not, it is printed.
    std::string next_mode;
    for (const auto& [event, binding] : speech_events())
        if (binding.handler.first == "IterativeModeChange") next_mode = binding.phrase;
    ASSERT_FALSE(next_mode.empty());
    std::map<std::string, std::vector<const ConditionResult*>> clean_rows;
    for (const auto& r : results)
        if (!r.noisy) clean_rows[r.voice].push_back(&r);
    for (const auto& [event, binding] : speech_events()) {
        std::size_t heard = 0, rows = 0;
        for (const auto& [voice, voice_rows] : clean_rows) {
            const auto n = static_cast<std::size_t>(std::count_if(
                voice_rows.begin(), voice_rows.end(), [&](auto* r) { return r->heard.count(binding.phrase); }));
            if (2 * n < voice_rows.size())
                std::cout << "[ PHRASE   ] \"" << binding.phrase << "\" said clean by " << voice << ": heard in " << n
                          << " of " << voice_rows.size() << std::endl;
            heard += n, rows += voice_rows.size();
        }
        EXPECT_GE(2 * heard, binding.phrase == next_mode ? 2 * rows : rows)
            << "\"" << binding.phrase << "\" said clean: heard in " << heard << " of " << rows;
    }
}

TEST(CommandsOverall, TalkFiresAtMostOneCommandInFiveMinutes) {
    double seconds = 0;
    int fired = 0, sets = 0;
    for (const auto& set : talk_sets()) {
        std::ifstream in(results_dir + "/talk-" + set.name);
        double s = 0;
        int f = 0;
        if (!(in >> s >> f)) continue;
        seconds += s, fired += f, ++sets;
    }
    if (sets == 0) GTEST_SKIP() << "no talk set ran";
    std::cout << "[ TALK     ] " << fired << " commands in " << seconds << " s of talk, " << sets << " sets" << std::endl;
    ASSERT_EQ(sets, static_cast<int>(talk_sets().size())) << "some talk sets did not run";
    EXPECT_LE(fired * 300, seconds);
}

// ---- "stop dictation" while dictating, in every voice of the command table

// The shipped phrase that stops dictation.
std::string stop_phrase() {
    for (const auto& [event, binding] : speech_events())
        if (RealSpeechRoad::stops_dictation(binding.handler)) return binding.phrase;
    return "";
}

class StopDictation : public ::testing::TestWithParam<int>, public RealSpeechRoad {};

TEST_P(StopDictation, IsNotTypedAndNothingIsTypedAfterTheSwitchOff) {
    if (!ready_for_corpus(16000)) GTEST_SKIP() << problem;
    const corpus::Voice voice = corpus::command_voices(Part::test)[GetParam()];
    const std::string stop = stop_phrase();
    ASSERT_FALSE(stop.empty());

    set_dictation(true);
    hear(maker->speak(voice, "please write this down"));
    const Samples said = maker->speak(voice, stop);
    hear(said, true);
    if (dictating()) {
        // The goal is every voice at the first time; a user whose command was missed says it
        // again, and the second time must do.
        print("MISS    ", "\"" + stop + "\" while dictating: heard \"" + last_final() + "\"; said again");
        hear(said, true);
    }
    EXPECT_EQ(typed().find(stop), std::string::npos) << "the phrase was typed: " << typed();
    EXPECT_FALSE(dictating()) << "\"" << stop << "\" said twice while dictating: heard \"" << last_final() << "\"";
    // Switched off by the key when missed, so that what follows is checked all the same.
    set_dictation(false);
    const std::string typed_at_stop = typed();
    hear(maker->speak(voice, "this is not for typing"), true);
    // Every dictated text ends with Enter.
    EXPECT_EQ(typed().find('\n', typed_at_stop.size()), std::string::npos)
        << "typed after dictation was switched off: " << typed().substr(typed_at_stop.size());
}

INSTANTIATE_TEST_SUITE_P(Table, StopDictation,
                         ::testing::Range(0, static_cast<int>(corpus::command_voices(Part::test).size())),
                         [](const auto& info) { return condition_name({info.param, false}); });

// Under pink noise 15 dB below the voice, six times in every voice: dictation is on, a sentence
// is dictated, then the phrase is said, and said again when dictation goes on. Each time it is
// not heard it is typed into the document, so it must stop dictation within two tries in at
// least five of the six.
constexpr int stop_tries = 6;
constexpr int least_stopped_within_two = 5;

class StopDictationUnderNoise : public ::testing::TestWithParam<int>, public RealSpeechRoad {};

TEST_P(StopDictationUnderNoise, StopsWithinTwoTriesInFiveOfSix) {
    if (!ready_for_corpus(44100)) GTEST_SKIP() << problem;
    const corpus::Voice voice = corpus::command_voices(Part::test)[GetParam()];
    const std::string stop = stop_phrase();
    ASSERT_FALSE(stop.empty());
    const Samples said = maker->speak(voice, stop), sentence = maker->speak(voice, "please write this down");
    int first = 0, within_two = 0;
    for (int t = 0; t < stop_tries; ++t) {
        const int seed = 5000 + GetParam() * 100 + t * 3;
        set_dictation(true);
        hear(maker->with_noise(sentence, 15, 0.3, Part::test, seed));
        for (int attempt = 1; attempt <= 2 && dictating(); ++attempt) {
            hear(maker->with_noise(said, 15, 0.3, Part::test, seed + attempt), true);
            if (dictating()) print("MISS    ", voice.label + ", noise 15 dB, try " + std::to_string(t + 1) + "." +
                                                   std::to_string(attempt) + ": heard \"" + last_final() + "\"");
            else (attempt == 1 ? first : within_two) += 1;
        }
        set_dictation(false);
    }
    within_two += first;
    print("STOP    ", voice.label + ", noise 15 dB: " + std::to_string(first) + " of " + std::to_string(stop_tries) +
                          " at the first try, " + std::to_string(within_two) + " within two");
    EXPECT_GE(within_two, least_stopped_within_two) << "\"" << stop << "\" under noise";
}

INSTANTIATE_TEST_SUITE_P(Table, StopDictationUnderNoise,
                         ::testing::Range(0, static_cast<int>(corpus::command_voices(Part::test).size())),
                         [](const auto& info) { return condition_name({info.param, true}); });

}  // namespace
}  // namespace velquin::testing
