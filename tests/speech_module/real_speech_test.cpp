// Real speech through the real road: sound played into the paced virtual microphone, PortAudio,
// the process-wide assistant over the shipped PocketSphinx model folder, the speech module,
// speech events from an events file, the real handler registry and the recording platform.
#include <gtest/gtest.h>

#include <iostream>

#include "real_speech.hpp"

namespace velquin::testing {
namespace {

class RealSpeech : public ::testing::TestWithParam<int>, public RealSpeechRoad {
protected:
    void SetUp() override {
        if (!ready(GetParam())) GTEST_SKIP() << problem;
    }
};

std::string rate_name(const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hz"; }

// The recording of a man saying "go forward ten meters": the whole sentence is the final text,
// and the one command it contains fires once.
TEST_P(RealSpeech, ARecordingOfRealSpeechIsHeardWholeAndFiresItsCommandOnce) {
    Bindings forward = {{"speech_forward", {"forward", "say_forward", {"Keyboard", "copy"}}}};
    gestures(forward);
    events(forward);
    start({"speech_forward"});

    Samples recording = mic->load(std::string(POCKETSPHINX_TEST_DATA) + "/goforward.raw");
    ASSERT_FALSE(recording.empty());
    mic->play(recording);
    mic->play_silence(1.5);
    run_until_heard();

    EXPECT_EQ(last_final(), "go forward ten meters");
    EXPECT_EQ(count(rec().log_lines(), "paced key_down c vk=0x43 flags=0x0"), 1) << joined(rec().log_lines());
}

// Every shipped speech event's phrase, spoken by espeak-ng, fires the shortcut it is bound to.
TEST_P(RealSpeech, TheShippedCommandPhrasesSendTheirShortcuts) {
    shipped_gestures_and_events();
    ASSERT_EQ(speech_events().size(), 28u) << "the shipped speech events";
    NameSet names;
    for (const auto& [event, binding] : speech_events()) names.insert(event);
    start(names);

    int hits = 0;
    std::vector<std::string> misses;
    for (const auto& [event, binding] : speech_events()) {
        const std::string& phrase = binding.phrase;
        // Dictation stays off between phrases, so every phrase is heard as a command.
        Ask_LIRRA::instance().disconnect_from_writer();
        if (phrase == "stop dictation") prepare_stop_dictation();
        Effects expected = reference_effects(binding.handler);
        clear_effects();

        Samples words = mic->speak(phrase);
        ASSERT_FALSE(words.empty()) << phrase;
        mic->play_silence(0.3);
        mic->play(words);
        mic->play_silence(1.2);
        run_until_heard();

        Effects seen = effects();
        if (seen == expected) {
            ++hits;
        } else {
            misses.push_back(phrase);
            std::cout << "[ MISSED   ] \"" << phrase << "\" at " << GetParam() << " Hz: heard \"" << last_final()
                      << "\", sent " << seen.describe() << " instead of " << expected.describe() << std::endl;
        }
    }
    std::cout << "[ COMMANDS ] " << hits << " of " << speech_events().size() << " at " << GetParam() << " Hz"
              << std::endl;
    EXPECT_GE(hits * 100, static_cast<int>(speech_events().size()) * 80) << joined(misses);
}

// Dictation: "start dictation" switches it on; its own final text is withheld, and the next
// sentence is typed through the paced keyboard layer, ending with Enter.
TEST_P(RealSpeech, DictationTypesTheSentenceAfterTheSwitch) {
    Bindings dictation = {
        {"speech_start_transcribe", {"start dictation", "say_start_dictation", {"Transcriber", "start_transcribe"}}}};
    gestures(dictation);
    events(dictation);
    start({"speech_start_transcribe"});

    Samples words = mic->speak("start dictation");
    Samples sentence = mic->load(std::string(POCKETSPHINX_TEST_DATA) + "/goforward.raw");
    ASSERT_FALSE(words.empty());
    ASSERT_FALSE(sentence.empty());
    mic->play_silence(0.3);
    mic->play(words);
    mic->play_silence(1.2);
    run_until_heard();
    ASSERT_TRUE(dictating()) << "\"start dictation\" was heard as \"" << last_final() << "\"";
    ASSERT_TRUE(settle());
    EXPECT_EQ(typed(), "") << "the final text of the switch's own utterance is withheld";

    mic->play(sentence);
    mic->play_silence(1.5);
    run_until_heard();
    EXPECT_TRUE(settle_until([&] { return !typed().empty(); }));
    EXPECT_EQ(typed(), "go forward ten meters\n");
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, RealSpeech, ::testing::Values(16000, 44100), rate_name);

}  // namespace
}  // namespace velquin::testing
