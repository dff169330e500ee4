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

// The recording of a man saying "go forward ten meters" holds the command "forward" but is no
// command: it fires nothing.
TEST_P(RealSpeech, ARecordingOfASentenceFiresNoCommandItHolds) {
    Bindings forward = {{"speech_forward", {"forward", "say_forward", {"Keyboard", "copy"}}}};
    gestures(forward);
    events(forward);
    start({"speech_forward"});

    Samples recording = mic->load(std::string(POCKETSPHINX_TEST_DATA) + "/goforward.raw");
    ASSERT_FALSE(recording.empty());
    mic->play(recording);
    mic->play_silence(1.5);
    run_until_heard();

    EXPECT_TRUE(rec().log_lines().empty()) << joined(rec().log_lines());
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
