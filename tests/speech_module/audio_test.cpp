// The real audio and recogniser libraries: PortAudio on the paced virtual microphone, the
// PocketSphinx recogniser over the shipped model folder, and Vosk as far as it goes here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>

#include "core/errors.hpp"
#include "gesture_event_handlers/shipped_data.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/noise_suppressor.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "speech_module/portaudio_source.hpp"
#include "speech_module/resampler.hpp"
#include "speech_module/virtual_microphone.hpp"
#include "speech_module/vosk_recogniser.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string shipped_model = std::string(VELQUIN_SOURCE_DIR) + "/data/ml_models/speech/pocketsphinx-en-us";
const std::string recording = std::string(POCKETSPHINX_TEST_DATA) + "/goforward.raw";

// The shipped bars, as a new configuration hears with them.
CommandBars shipped_bars() {
    std::vector<std::string> phrases;
    const Value gestures = read_data_file("gestures.json");
    for (const auto& [gesture, primitives] : gestures["speech"].items())
        for (const auto& [phrase, state] : primitives.items()) phrases.push_back(phrase);
    return speech_command_bars(document_config_reader(read_data_file("config.json")),
                               document_config_reader(read_data_file(SPEECH_BARS_FILE), SPEECH_BARS_FILE), phrases);
}

AudioBlock block_from(const Samples& samples, std::size_t at, std::size_t count) {
    count = std::min(count, samples.size() - at);
    AudioBlock block(count * 2);
    std::memcpy(block.data(), samples.data() + at, block.size());
    return block;
}

// Feeds samples in blocks of 8000 frames as fast as it can, then a second of silence at the pace
// of a 16 kHz microphone; hands each result to `seen` (true for a final one).
void feed(SpeechRecogniser& r, const Samples& samples,
          const std::function<void(bool final_result, const std::string& text)>& seen) {
    auto step = [&](const AudioBlock& block) {
        bool final_result = r.accept_waveform(block) == 1;
        Value v = Value::parse(final_result ? r.result() : r.partial_result());
        seen(final_result, v[final_result ? "text" : "partial"].get<std::string>());
    };
    for (std::size_t at = 0; at < samples.size(); at += 8000) step(block_from(samples, at, 8000));
    for (int i = 0; i < 4; ++i) {
        step(AudioBlock(8000 * 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

std::vector<std::string> finals_of(SpeechRecogniser& r, const Samples& samples) {
    std::vector<std::string> finals;
    feed(r, samples, [&](bool final_result, const std::string& text) {
        if (final_result && !text.empty()) finals.push_back(text);
    });
    return finals;
}

// ALSA and JACK say nothing on the terminal while the audio library looks for devices: the
// missing microphone is told in the program's own words.
TEST(PortAudioSourceTest, NoMicrophoneIsAClearErrorAndTheAudioLibrariesStayQuiet) {
    ::testing::internal::CaptureStderr();
    PortAudioSource source;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    try {
        int rate = source.default_sample_rate();
        GTEST_SKIP() << "this machine has a microphone (" << rate << " Hz)";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] no audio input device found"));
    }
    EXPECT_THROW(source.open_and_start(16000, 8000, [](AudioBlock, const std::string&) {}), RuntimeError);
    source.stop_and_close();
}

// The device's rate is the stream's, and blocks arrive at the pace of the sound.
TEST(PortAudioSourceTest, TheVirtualMicrophoneDeliversWhatItPlaysInBlocksAtItsPace) {
    for (int rate : {16000, 44100}) {
        VirtualMicrophone mic(rate);
        PortAudioSource source;
        ASSERT_EQ(source.default_sample_rate(), rate);
        Samples ramp(8000);
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
        mic.play(ramp);

        std::mutex mutex;
        std::vector<AudioBlock> blocks;
        auto started = std::chrono::steady_clock::now();
        source.open_and_start(rate, Ask_LIRRA::frames_per_buffer, [&](AudioBlock block, const std::string&) {
            std::lock_guard guard(mutex);
            blocks.push_back(std::move(block));
        });
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(mutex);
            return blocks.size() >= 3;
        }));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        source.stop_and_close();
        std::lock_guard guard(mutex);
        ASSERT_EQ(blocks[0].size(), 16000u);
        EXPECT_EQ(std::memcmp(blocks[0].data(), ramp.data(), 16000), 0) << "the first block is what was played";
        EXPECT_GT(took, 2.5 * 8000 / rate) << "three blocks take as long as their sound";
    }
}

TEST(ResamplerTest, KeepsWhatTheLowerRateCanCarryAndDropsWhatItCannot) {
    // A tone in 44.1 kHz samples, one second, taken in blocks of 8000.
    auto level_after = [](double hertz) {
        Resampler resampler(44100, 16000);
        Samples out;
        for (int block = 0; block < 6; ++block) {
            Samples in(8000);
            for (int i = 0; i < 8000; ++i)
                in[i] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * hertz * (block * 8000 + i) / 44100));
            auto part = resampler.process(in.data(), in.size());
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_NEAR(static_cast<double>(out.size()), 6 * 8000 * 16000.0 / 44100, 100);
        double sum = 0;
        for (std::size_t i = 1000; i < out.size(); ++i) sum += double(out[i]) * out[i];
        return std::sqrt(sum / (out.size() - 1000));
    };
    EXPECT_NEAR(level_after(1000), 10000 / std::sqrt(2.0), 300) << "a tone the model hears is kept";
    EXPECT_LT(level_after(12000), 300) << "a tone above 8 kHz does not fold back";
}

TEST(NoiseFloorTest, GivesSilenceAFaintLevelAndNeverWrapsLoudSamples) {
    NoiseFloor floor(-60);
    Samples quiet(16000, 0);
    floor.add_to(quiet);
    double sum = 0;
    for (auto s : quiet) sum += double(s) * s;
    EXPECT_NEAR(20 * std::log10(std::sqrt(sum / quiet.size()) / 32767), -60, 1);
    EXPECT_GT(std::count_if(quiet.begin(), quiet.end(), [](std::int16_t s) { return s != 0; }), 8000);

    Samples loud(16000, 32767);
    loud.insert(loud.end(), 16000, -32768);
    floor.add_to(loud);
    EXPECT_TRUE(std::all_of(loud.begin(), loud.begin() + 16000, [](std::int16_t s) { return s > 32000; }));
    EXPECT_TRUE(std::all_of(loud.begin() + 16000, loud.end(), [](std::int16_t s) { return s < -32000; }));
}

// Steady noise around and under a sound: the pauses tell what the noise is, and stretches of
// digital silence (as the synthesisers and a muted source give) must not pass for it.
TEST(NoiseSuppressorTest, TakesSteadyNoiseOutAndKeepsTheSoundAboveIt) {
    const int rate = 16000;
    auto stretch = [&](double from, double to) { return std::pair<int, int>(from * rate, to * rate); };
    auto rms_db = [](const Samples& s, std::pair<int, int> range) {
        double sum = 0;
        for (int i = range.first; i < range.second; ++i) sum += double(s[i]) * s[i];
        return 20 * std::log10(std::sqrt(sum / (range.second - range.first)) / 32767 + 1e-12);
    };
    Samples tone(static_cast<std::size_t>(2.4 * rate), 0);
    for (int i = 0.7 * rate; i < 1.7 * rate; ++i)
        tone[i] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
    Samples noisy = tone;
    // White: the pink of NoiseFloor drifts below the lowest tones, which no frame can hold still.
    Samples noise(static_cast<std::size_t>(1.8 * rate), 0);
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 300);
    for (auto& n : noise) n = static_cast<std::int16_t>(std::lround(gauss(random)));
    std::copy(noise.begin(), noise.end(), noisy.begin() + static_cast<long>(0.3 * rate));
    for (int i = 0.7 * rate; i < 1.7 * rate; ++i) noisy[i] = static_cast<std::int16_t>(tone[i] + noise[i - 0.3 * rate]);

    const Samples out = suppress_noise(noisy);
    ASSERT_EQ(out.size(), noisy.size());
    for (auto range : {stretch(0.35, 0.65), stretch(1.75, 2.05)})
        EXPECT_LT(rms_db(out, range), rms_db(noisy, range) - 15) << "the noise alone is taken out";
    const auto sounding = stretch(0.8, 1.6);
    EXPECT_NEAR(rms_db(out, sounding), rms_db(tone, sounding), 0.5) << "the tone keeps its level";
    EXPECT_LT(rms_db(out, stretch(0, 0.25)), -80) << "silence stays silent";

    EXPECT_EQ(suppress_noise(Samples(2000, 100)), Samples(2000, 100)) << "too short to hold a pause";
    EXPECT_EQ(suppress_noise(Samples(rate, 0)), Samples(rate, 0));
}

TEST(PocketSphinxRecogniserTest, ModelFolderErrorsAreNamed) {
    EXPECT_FALSE(PocketSphinxRecogniser::holds_model("/nowhere"));
    try {
        PocketSphinxRecogniser("/nowhere/model", 16000, {});
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] /nowhere/model not found"));
    }
    TempDataDir folder;
    std::filesystem::create_directories(folder.path + "/acoustic");
    folder.write("acoustic/mdef", "");
    EXPECT_TRUE(PocketSphinxRecogniser::holds_model(folder.path));
    try {
        PocketSphinxRecogniser(folder.path, 16000, {});
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), HasSubstr("needs exactly one dictionary (*.dict) (found 0)"));
    }
}

// What can be a command at all, whatever its bars: short, its sounds not stretched, and each of
// its words fitting the sound at least loosely.
TEST(PocketSphinxRecogniserTest, OnlyAShortUtteranceWhoseWordsAllFitCanBeACommand) {
    struct Case {
        const char* what;
        int frames, speech_frames;
        double weakest_word;
        bool can;
    };
    for (const Case& c : {Case{"a command said", 120, 80, -3.5, true},
                          Case{"a word fitting loosely", 120, 80, -7.9, true},
                          Case{"a word on sounds it does not fit", 120, 80, -8.5, false},
                          Case{"longer than 3 s", 320, 80, -3.5, false},
                          Case{"sounds stretched", 200, 190, -3.5, false},
                          Case{"most of it left to silence", 250, 80, -3.5, false}}) {
        HeardUtterance u;
        u.command = "copy";
        u.phones = 4;
        u.frames = c.frames;
        u.speech_frames = c.speech_frames;
        u.weakest_word = c.weakest_word;
        EXPECT_EQ(PocketSphinxRecogniser::could_be_command(u), c.can) << c.what;
    }
}

// Each of the three bars counts, each reached at its value; the tuning tool relies on the same
// test for the other phrases' clearance.
TEST(PocketSphinxRecogniserTest, AnUtteranceReachesABarOnlyAtOrAboveAllThree) {
    const CommandBar bar{-1, 0.5, -4};
    struct Case {
        const char* what;
        double fit, margin, word;
        bool reached;
    };
    for (const Case& c : {Case{"each at its bar", -1, 0.5, -4, true}, Case{"each above it", 0, 2, -2, true},
                          Case{"fit below", -1.01, 2, -2, false}, Case{"margin below", 0, 0.49, -2, false},
                          Case{"worst word below", 0, 2, -4.01, false}}) {
        HeardUtterance u;
        u.fit = c.fit;
        u.margin = c.margin;
        u.weakest_word = c.word;
        EXPECT_EQ(reaches(u, bar), c.reached) << c.what;
    }
}

class ShippedModel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PocketSphinxRecogniser::holds_model(shipped_model))
            GTEST_SKIP() << "the speech model folder is not laid out (setup/fetch-assets.sh)";
        if (!std::filesystem::exists(recording)) GTEST_SKIP() << "pocketsphinx-testdata is missing";
    }
};

TEST_F(ShippedModel, HearsADictatedRecordingAndAnnouncesEachFinalTextAsAPartialFirst) {
    PocketSphinxRecogniser r(shipped_model, 16000, {"forward", "copy"}, shipped_bars());
    r.set_dictation(true);
    std::string partial;
    std::vector<std::string> finals;
    feed(r, VirtualMicrophone::read_raw(recording), [&](bool final_result, const std::string& text) {
        if (!final_result) {
            EXPECT_TRUE(text.empty() || text == "go forward ten meters") << "no half-heard text: " << text;
            partial = text;
            return;
        }
        finals.push_back(text);
        EXPECT_EQ(partial, text) << "the block before gave the same text as its partial";
    });
    EXPECT_THAT(finals, ElementsAre("go forward ten meters"));
}

// A sentence that holds a command is no command, and gives no text to match one in.
TEST_F(ShippedModel, ASentenceHoldingACommandIsNoCommand) {
    PocketSphinxRecogniser r(shipped_model, 16000, {"forward", "copy"}, shipped_bars());
    EXPECT_THAT(finals_of(r, VirtualMicrophone::read_raw(recording)), ElementsAre());
}

TEST_F(ShippedModel, CommandsWithWordsOutsideTheDictionaryAreLeftOut) {
    ::testing::internal::CaptureStderr();
    PocketSphinxRecogniser r(shipped_model, 16000, {"copy", "xqzv blorp", "copy", "Copy", "page  up", ""});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(r.commands(), ElementsAre("copy"));
    EXPECT_THAT(err, HasSubstr(R"(never heard: "xqzv blorp", "Copy", "page  up", "")"));
}

// A word that only begins commands ("right" of "right arrow" and "right click") is never
// counted as sure to be one of them for want of any other command's path.
TEST_F(ShippedModel, AWordThatOnlyBeginsCommandsIsNeverSureToBeOne) {
    VirtualMicrophone mic(16000);
    if (!VirtualMicrophone::missing_tools().empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    CommandBars any;
    any.fallback = {-1e9, -1e9};
    PocketSphinxRecogniser r(shipped_model, 16000, {"right arrow", "right click", "page up", "page down", "print", "copy"},
                             any);
    std::vector<HeardUtterance> heard;
    r.on_utterance = [&](const HeardUtterance& u) { heard.push_back(u); };
    for (const char* voice : {"en-us+f3", "en-gb"})
        for (const char* word : {"right", "page"}) {
            heard.clear();
            finals_of(r, mic.speak(word, voice));
            ASSERT_EQ(heard.size(), 1u) << voice << ": " << word;
            // Measured margins are a few units per frame; "no other command" counts 100.
            EXPECT_LT(heard[0].margin, 10) << voice << ": " << word << " as " << heard[0].command;
        }
}

// Two listeners hearing the same sound at once score it alike: what one decoder hears does not
// depend on what another has heard (the tuning tool hears its corpus on several threads).
TEST_F(ShippedModel, TwoRecognisersHearingTheSameSoundAtOnceScoreItAlike) {
    VirtualMicrophone mic(16000);
    if (!VirtualMicrophone::missing_tools().empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    CommandBars any;
    any.fallback = {-1e9, -1e9};
    const std::vector<std::string> commands = {"close window", "copy", "page up"};
    PocketSphinxRecogniser first(shipped_model, 16000, commands, any), second(shipped_model, 16000, commands, any);
    std::vector<HeardUtterance> heard[2];
    first.on_utterance = [&](const HeardUtterance& u) { heard[0].push_back(u); };
    second.on_utterance = [&](const HeardUtterance& u) { heard[1].push_back(u); };
    Samples sound = mic.speak("close window", "en-gb");
    sound.resize(sound.size() + 32000, 0);
    // Block by block in turn, as two threads would.
    for (std::size_t at = 0; at < sound.size(); at += 4000) {
        first.accept_waveform(block_from(sound, at, 4000));
        second.accept_waveform(block_from(sound, at, 4000));
    }
    ASSERT_EQ(heard[0].size(), 1u);
    ASSERT_EQ(heard[1].size(), 1u);
    EXPECT_EQ(heard[0][0].command, "close window");
    EXPECT_EQ(heard[1][0].command, heard[0][0].command);
    EXPECT_EQ(heard[1][0].fit, heard[0][0].fit);
    EXPECT_EQ(heard[1][0].margin, heard[0][0].margin);
    EXPECT_EQ(heard[1][0].frames, heard[0][0].frames);
}

// A command's word bar refuses it once its worst-fitting word fits worse, whatever its fit and margin.
TEST_F(ShippedModel, ACommandWhoseWorstWordFitsBelowItsWordBarIsNotHeard) {
    VirtualMicrophone mic(16000);
    if (!VirtualMicrophone::missing_tools().empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const Samples sound = mic.speak("close window", "en-gb");
    const std::vector<std::string> commands = {"close window", "copy"};
    auto heard_with = [&](double word_bar, HeardUtterance* heard) {
        CommandBars bars;
        bars.fallback = {-1e9, -1e9, word_bar};
        PocketSphinxRecogniser r(shipped_model, 16000, commands, bars);
        r.on_utterance = [&](const HeardUtterance& u) { *heard = u; };
        return finals_of(r, sound);
    };
    HeardUtterance heard;
    ASSERT_THAT(heard_with(CommandBar{}.word, &heard), ElementsAre("close window"));
    const double worst = heard.weakest_word;
    EXPECT_THAT(heard_with(worst - 0.01, &heard), ElementsAre("close window"));
    EXPECT_THAT(heard_with(worst + 0.01, &heard), ElementsAre()) << "worst word " << worst;
    EXPECT_EQ(heard.weakest_word, worst) << "the same sound is heard the same way again";
}

// Commands come from the grammar; while dictating, text from the language model, and only a
// dictation command (marked, so that it is not typed) from the grammar. Bars that any utterance
// reaches: which search's text is taken does not depend on them.
TEST_F(ShippedModel, DictationTakesTheLanguageModelsTextAndOnlyItsOwnCommands) {
    VirtualMicrophone mic(16000);
    if (!VirtualMicrophone::missing_tools().empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    Samples words = mic.speak("close window");
    CommandBars any;
    any.fallback = {-1e9, -1e9};
    PocketSphinxRecogniser commands(shipped_model, 16000, {"close window", "copy"}, any);
    EXPECT_THAT(finals_of(commands, words), ElementsAre("close window"));

    PocketSphinxRecogniser dictation(shipped_model, 16000, {"close window", "copy"}, any);
    dictation.set_dictation(true);
    auto dictated = finals_of(dictation, words);
    ASSERT_EQ(dictated.size(), 1u);
    EXPECT_NE(dictated[0], "close window") << "heard through the language model alone";
    EXPECT_FALSE(dictation.result_is_command());

    PocketSphinxRecogniser stopping(shipped_model, 16000, {"close window", "copy"}, any, {"close window"});
    stopping.set_dictation(true);
    EXPECT_THAT(finals_of(stopping, words), ElementsAre("close window"));
    EXPECT_TRUE(stopping.result_is_command());
}

TEST(VoskRecogniserTest, AMissingModelFolderIsNamed) {
    try {
        VoskRecogniser("/nowhere/vosk-model", 16000);
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] /nowhere/vosk-model not found"));
    }
}

TEST(VoskRecogniserTest, AFolderWithoutAModelIsAnErrorNotACrash) {
    if (!std::filesystem::exists(std::string(VELQUIN_SOURCE_DIR) + "/third_party/vosk/libvosk.so"))
        GTEST_SKIP() << "the recogniser library is not fetched (setup/fetch-assets.sh)";
    TempDataDir empty;
    try {
        VoskRecogniser(empty.path, 16000);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), HasSubstr("unable to load the speech model in " + empty.path));
    }
}

// The process-wide assistant still holds a recogniser when the program exits: it must be freed
// while the library and its statics are still there.
TEST(VoskRecogniserTest, ARecogniserLeftAtExitIsFreedBeforeTheLibrarysStatics) {
    TempDataDir model;
    model.write("stub-model", "");
    EXPECT_EXIT(
        {
            auto script = std::make_shared<SpeechScript>();
            Ask_LIRRA::use_backends([script, path = model.path] {
                SpeechBackends b = scripted_backends(script);
                b.make_recogniser = [path](int rate) -> std::unique_ptr<SpeechRecogniser> {
                    return std::make_unique<VoskRecogniser>(path, rate, VELQUIN_VOSK_STUB);
                };
                return b;
            });
            Ask_LIRRA::instance().start();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "recogniser freed\n.*model freed\n.*statics destroyed");
}

// Any Vosk model folder placed beside the shipped one is heard with.
TEST(VoskRecogniserTest, RecognisesARecordingWithARealModel) {
    std::string model;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELQUIN_SOURCE_DIR) + "/data/ml_models/speech", ec))
        if (entry.is_directory() && !PocketSphinxRecogniser::holds_model(entry.path().string()) &&
            (std::filesystem::exists(entry.path() / "am") || std::filesystem::exists(entry.path() / "final.mdl")))
            model = entry.path().string();
    if (model.empty()) GTEST_SKIP() << "no Vosk model folder under data/ml_models/speech/";
    if (!std::filesystem::exists(recording)) GTEST_SKIP() << "pocketsphinx-testdata is missing";
    VoskRecogniser recogniser(model, 16000);
    auto finals = finals_of(recogniser, VirtualMicrophone::read_raw(recording));
    EXPECT_THAT(finals, ElementsAre("go forward ten meters"));
}

}  // namespace
}  // namespace velquin::testing
