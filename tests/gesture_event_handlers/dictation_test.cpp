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
    EXPECT_EQ(typed(), "hi there\nok\n");
    Ask_LIRRA::instance().end();
}

// The program ends while dictation is on: the assistant, holding its keyboard handler, goes at
// exit after statics that the handler's key senders use.
TEST_F(DictationTest, TheProgramCanEndWhileDictating) {
    EXPECT_EXIT(
        {
            testing::ScopedScriptedSpeech* speech = new testing::ScopedScriptedSpeech;  // left to exit
            (void)speech;
            Transcriber transcriber(view.access());
            transcriber.start_transcribe();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velquin
