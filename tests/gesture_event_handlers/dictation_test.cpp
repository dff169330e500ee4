// Dictation end to end: the switch connects a keyboard handler to the process's speech
// assistant (over a scripted microphone and recogniser), which types what it recognises.
#include "gesture_event_handlers/transcription.hpp"

#include "handler_test_support.hpp"
#include "platform/paced_typing.hpp"
#include "speech_module/speech_fixtures.hpp"

namespace velquin {
namespace {

class DictationTest : public testing::HandlerTest {
protected:
    // The text typed so far ("\n" for Enter).
    std::string typed() { return testing::paced_typing(rec()); }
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
    speech.say("nor this");  // heard once the text before it is done with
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

// Whatever switches dictation off stops the typing before its next key, and nothing heard
// after it is typed: the switch itself (also while the assistant does not run, as the dictate
// key in a mode without speech), and the assistant's end when its mode is left, which also
// switches the line off.
TEST_F(DictationTest, SwitchingOffStopsTheTypingAtOnceAndNothingQueuedIsTyped) {
    std::string sentence;
    while (sentence.size() < 400000) sentence += "a long dictated sentence ";
    for (bool by_mode_change : {false, true}) {
        SCOPED_TRACE(by_mode_change ? "the assistant ends with its mode" : "the switch");
        testing::ScopedScriptedSpeech speech;
        rec().clear_log();
        Transcriber transcriber(view.access());
        transcriber.start_transcribe();
        speech.say("withheld");
        speech.script->push("F:" + sentence);
        speech.script->push("F:queued behind it");
        ASSERT_TRUE(testing::eventually([&] { return !typed().empty(); }));
        if (by_mode_change)
            Ask_LIRRA::instance().end();
        else
            transcriber.stop_transcribe();
        const std::string at_stop = typed();
        EXPECT_FALSE(transcriber.is_running());
        EXPECT_EQ(view.pushes.back().values, (Value{{"transcribing", false}}));

        // The assistant takes its blocks one after the other: once the last of these is heard,
        // the cut-off text and everything before it are done with.
        if (!Ask_LIRRA::instance().get_is_running()) Ask_LIRRA::instance().start();
        speech.say("heard after");
        speech.say("and the last");
        EXPECT_LE(typed().size(), at_stop.size() + 1) << "typing went on after the switch-off";
        EXPECT_LT(typed().size(), sentence.size()) << "the whole sentence was typed";
        EXPECT_EQ(typed().find('\n'), std::string::npos) << "no Enter after a cut-off text";
        EXPECT_EQ(typed().find("heard"), std::string::npos) << typed();
        Ask_LIRRA::instance().end();
    }
}

// The program ends while dictation is on: the assistant, holding its keyboard handler, goes at
// exit after statics that the handler's key senders use.
TEST_F(DictationTest, TheProgramCanEndWhileDictating) {
    EXPECT_EXIT(
        {
            auto script = std::make_shared<testing::SpeechScript>();
            Ask_LIRRA::use_backends([script] { return testing::scripted_backends(script); });  // left to exit
            Transcriber transcriber(view.access());
            transcriber.start_transcribe();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velquin
