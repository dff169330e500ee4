// Dictation end to end: the switch connects a keyboard handler to the process's speech
// assistant (over a scripted microphone and recogniser), which types what it recognises.
#include "gesture_event_handlers/transcription.hpp"

#include "handler_test_support.hpp"
#include "speech_module/speech_fixtures.hpp"

namespace velquin {
namespace {

class DictationTest : public testing::HandlerTest {
protected:
    // The paced key downs of the text typed so far, as one string ("\n" for Enter).
    std::string typed() {
        std::string out;
        for (const auto& line : rec().log_lines(platform::Layer::paced)) {
            const std::string prefix = "paced key_down ";
            if (line.rfind(prefix, 0) != 0) continue;
            const std::string key = line.substr(prefix.size(), line.find(" vk=") - prefix.size());
            if (key == "shift") continue;
            out += key == "enter" ? "\n" : key;
        }
        return out;
    }
};

TEST_F(DictationTest, TypesEachFinalTextAfterTheFirstFollowedByEnter) {
    testing::ScopedScriptedSpeech speech;
    Transcriber transcriber(view.access());
    transcriber.start_transcribe();
    EXPECT_TRUE(Ask_LIRRA::instance().get_is_running());
    EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", true}}));

    speech.say("withheld");
    speech.say_partially("par");
    speech.say("hi there");
    speech.say("ok");
    EXPECT_TRUE(testing::eventually([&] { return typed() == "hi there\nok\n"; })) << typed();

    transcriber.stop_transcribe();
    EXPECT_FALSE(transcriber.is_running());
    EXPECT_TRUE(Ask_LIRRA::instance().get_is_running());  // the assistant keeps listening
    speech.say("not typed");
    EXPECT_EQ(typed(), "hi there\nok\n");
    Ask_LIRRA::instance().end();
}

// No microphone: the switch says why once, shows it in the dictation line, stays off and raises
// nothing; with a microphone again, the next start works.
TEST_F(DictationTest, WithoutAMicrophoneDictationStaysOffAndSaysWhyOnce) {
    testing::ScopedScriptedSpeech speech;
    {
        std::lock_guard lock(speech.script->mutex);
        speech.script->no_device = true;
    }
    Transcriber transcriber(view.access());
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(transcriber.start_transcribe());
    EXPECT_NO_THROW(transcriber.start_transcribe());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Speech unavailable: no audio input device found\n");
    EXPECT_FALSE(transcriber.is_running());
    ASSERT_EQ(view.pushes.size(), 2u);
    EXPECT_EQ(view.pushes.back().values,
              (Value{{"transcribing", false}, {"unavailable", "no audio input device found"}}));

    {
        std::lock_guard lock(speech.script->mutex);
        speech.script->no_device = false;
    }
    transcriber.start_transcribe();
    EXPECT_TRUE(transcriber.is_running());
    EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", true}}));
    transcriber.stop_transcribe();
    Ask_LIRRA::instance().end();
}

}  // namespace
}  // namespace velquin
