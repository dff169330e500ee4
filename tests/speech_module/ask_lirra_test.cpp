#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/ask_lirra.hpp"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A stand-alone assistant over a fresh script.
struct Assistant : ::testing::Test {
    std::shared_ptr<SpeechScript> script = std::make_shared<SpeechScript>();
    Ask_LIRRA lirra{scripted_backends(script)};
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();

    void hear(const std::string& coded, const std::string& phrase) {
        script->push(coded);
        ASSERT_TRUE(eventually([&] { return lirra.get_current_phrase() == phrase; })) << coded;
    }
    // A final text that reaches the writer proves every block before it was handled.
    void sync(std::size_t typed_so_far) {
        script->push("F:sync");
        ASSERT_TRUE(writer->wait_for(typed_so_far + 1));
    }
};

TEST_F(Assistant, IsMadeOverTheDevicesRateAndRunsOneLoopAtATime) {
    EXPECT_EQ(script->recogniser_rate, 16000);
    EXPECT_FALSE(lirra.get_is_running());
    EXPECT_EQ(lirra.get_current_phrase(), "");

    lirra.start();
    EXPECT_TRUE(lirra.get_is_running());
    lirra.start();
    ASSERT_TRUE(eventually([&] { return script->is_open(); }));
    EXPECT_EQ(script->count(script->opens), 1);
    EXPECT_EQ(script->count(script->frames_per_buffer), 8000);
}

TEST_F(Assistant, TheCurrentPhraseFollowsPartialAndFinalTexts) {
    lirra.start();
    hear("P:next", "next");
    hear("P:next mode", "next mode");
    hear("F:next mode please", "next mode please");
    hear("F:", "");
    lirra.end();
    EXPECT_EQ(lirra.get_current_phrase(), "") << "kept while no worker runs";
}

// Which of the texts heard after a connection reach the writer.
TEST_F(Assistant, DictationWithholdsOnlyTheFirstFinalTextAfterAFreshConnection) {
    lirra.start();
    lirra.connect_to_writer(writer);
    script->push("P:hello");
    script->push("F:");  // an empty final text does not use up the withheld one
    script->push("F:hello there");
    script->push("F:second");
    ASSERT_TRUE(writer->wait_for(1));
    sync(1);
    EXPECT_THAT(writer->texts(), ElementsAre("second", "sync"));

    // A replacement takes over with nothing withheld.
    auto second = std::make_shared<RecordingWriter>();
    lirra.connect_to_writer(second);
    script->push("F:to the second");
    ASSERT_TRUE(second->wait_for(1));
    EXPECT_THAT(second->texts(), ElementsAre("to the second"));

    // Disconnected texts go nowhere; a new connection withholds again.
    lirra.disconnect_from_writer();
    hear("F:lost", "lost");
    lirra.connect_to_writer(writer);
    script->push("F:withheld");
    script->push("F:typed");
    ASSERT_TRUE(writer->wait_for(3));
    EXPECT_THAT(writer->texts(), ElementsAre("second", "sync", "typed"));
    EXPECT_THAT(second->texts(), ElementsAre("to the second"));
}

// A writer connected before the run receives its texts; the end lets go of it (dictation ends
// with listening), so nothing heard after a restart is typed.
TEST_F(Assistant, AWriterConnectedBeforeTheRunIsDroppedByTheEnd) {
    lirra.connect_to_writer(writer);
    lirra.start();
    script->push("F:withheld");
    sync(0);
    lirra.end();
    lirra.start();
    script->push("F:after the restart");
    hear("F:heard", "heard");
    EXPECT_THAT(writer->texts(), ElementsAre("sync"));
    lirra.end();
}

TEST_F(Assistant, EndStopsAtOnceAndAStartAfterItReusesTheRecogniser) {
    lirra.start();
    hear("F:one", "one");
    // The worker is waiting for a block that never comes.
    lirra.end();
    EXPECT_FALSE(lirra.get_is_running());
    EXPECT_TRUE(eventually([&] { return !script->is_open(); }));
    EXPECT_EQ(script->count(script->closes), 1);

    lirra.start();
    EXPECT_TRUE(lirra.get_is_running());
    hear("F:two", "two");
    lirra.end();
    EXPECT_EQ(script->count(script->opens), 2);
    EXPECT_EQ(script->count(script->recognisers_made), 1);
    lirra.end();  // harmless when nothing runs
}

// Neither end nor start waits for the block in the recogniser (a frame loop calls them): the
// worker finishes it on its own thread, types none of it once dictation has ended, and a start
// while it is still on the block keeps that one loop going.
TEST_F(Assistant, EndAndStartReturnWhileTheRecogniserIsStillOnABlock) {
    lirra.connect_to_writer(writer);
    lirra.connect_to_writer(writer);  // nothing withheld
    lirra.start();
    script->push("H:finished after the end");
    ASSERT_TRUE(eventually([&] { return script->is_holding(); }));

    std::atomic<int> returned{0};
    std::thread caller([&] {
        lirra.end();
        ++returned;
        lirra.start();
        ++returned;
    });
    const bool both_returned = eventually([&] { return returned == 2; });
    const bool still_holding = script->is_holding();
    script->let_go_of_held();
    caller.join();
    ASSERT_TRUE(both_returned) << "waited for the recogniser (" << returned << " of end and start returned)";
    EXPECT_TRUE(still_holding);

    hear("F:next", "next");
    EXPECT_THAT(writer->texts(), IsEmpty()) << "dictation ended with the end";
    EXPECT_EQ(script->count(script->opens), 1) << "one loop went on";
    EXPECT_EQ(script->count(script->closes), 0);
    EXPECT_TRUE(lirra.get_is_running());
}

// What waits for the assistant to catch up waits for the block in the recogniser too.
TEST_F(Assistant, ABlockCountsAsQueuedUntilItsTextIsTaken) {
    lirra.start();
    script->push("H:held");
    ASSERT_TRUE(eventually([&] { return script->is_holding(); }));
    EXPECT_EQ(lirra.queued_blocks(), 1U) << "the block in the recogniser";
    script->push("F:next");
    EXPECT_EQ(lirra.queued_blocks(), 2U);
    script->let_go_of_held();
    ASSERT_TRUE(eventually([&] { return lirra.queued_blocks() == 0; }));
    EXPECT_EQ(lirra.get_current_phrase(), "next");
    lirra.end();
}

TEST_F(Assistant, StatusFlagsAreReportedAndTheBlockIsStillUsed) {
    lirra.start();
    ::testing::internal::CaptureStderr();
    script->push("F:overflowing", "input overflow");
    ASSERT_TRUE(eventually([&] { return lirra.get_current_phrase() == "overflowing"; }));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("input overflow"));
}

// A failure inside the worker ends it with a report; the flag stays up until end().
TEST_F(Assistant, AWorkerErrorEndsTheLoopAndIsReported) {
    struct Case {
        const char* block;
        const char* report;
    };
    for (const Case& c : {Case{R"(J:{"text": "a", "partial": "b"})", "too many values to unpack (expected 1)"},
                          Case{"J:{}", "not enough values to unpack"},
                          Case{"J:[1]", "not an object"}, Case{"J:not json", "parse"},
                          Case{"R:", "rejected"}, Case{"F:boom", "typing failed"}}) {
        auto s = std::make_shared<SpeechScript>();
        Ask_LIRRA assistant(scripted_backends(s));
        writer->fail_on = "boom";
        assistant.connect_to_writer(writer);
        assistant.connect_to_writer(writer);  // nothing withheld
        ::testing::internal::CaptureStderr();
        assistant.start();
        s->push("P:before");
        s->push(c.block);
        EXPECT_TRUE(eventually([&] { return s->count(s->closes) == 1; })) << c.block;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("[Speech Module]")) << c.block;
        EXPECT_THAT(err, HasSubstr(c.report)) << c.block;
        EXPECT_TRUE(assistant.get_is_running()) << c.block;
        EXPECT_EQ(assistant.get_current_phrase(), std::string(c.block) == "F:boom" ? "boom" : "before");

        // Once ended, it can run again.
        assistant.end();
        EXPECT_FALSE(assistant.get_is_running());
        assistant.start();
        s->push("F:again");
        EXPECT_TRUE(eventually([&] { return assistant.get_current_phrase() == "again"; })) << c.block;
    }
}

// The report comes before the stream is closed after the failure.
TEST_F(Assistant, AStreamThatCannotOpenIsReported) {
    script->fail_open = true;
    ::testing::internal::CaptureStderr();
    lirra.start();
    const bool closed = eventually([&] { return script->count(script->stops) == 1; });
    lirra.end();
    EXPECT_TRUE(closed);
    EXPECT_EQ(script->count(script->opens), 1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("unable to open the microphone"));
}

TEST(AssistantInstance, IsMadeOnceAndAFailedCreationIsTriedAgain) {
    auto script = std::make_shared<SpeechScript>();
    script->no_device = true;
    Ask_LIRRA::use_backends([script] { return scripted_backends(script); });
    EXPECT_THROW(Ask_LIRRA::instance(), std::runtime_error);
    EXPECT_EQ(script->count(script->recognisers_made), 0) << "no recogniser without a device";

    script->no_device = false;
    Ask_LIRRA& first = Ask_LIRRA::instance();
    EXPECT_EQ(&Ask_LIRRA::instance(), &first);
    EXPECT_EQ(script->count(script->backends_made), 2);
    EXPECT_EQ(script->count(script->recognisers_made), 1);

    // Dropped while running: the worker is ended and joined.
    first.start();
    ASSERT_TRUE(eventually([&] { return script->is_open(); }));
    Ask_LIRRA::use_backends(nullptr);
    EXPECT_FALSE(script->is_open());
}

TEST(AssistantPaths, CheckPathAcceptsAnythingThatExists) {
    EXPECT_NO_THROW(check_path(VELQUIN_SOURCE_DIR));
    EXPECT_NO_THROW(check_path(std::string(VELQUIN_SOURCE_DIR) + "/CMakeLists.txt"));
    try {
        check_path("/nowhere/model");
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] /nowhere/model not found"));
    }
}

}  // namespace
}  // namespace velquin::testing
