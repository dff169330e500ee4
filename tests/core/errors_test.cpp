/*
 * Pins down how errors keep their parts, how these become the printed text and how a rethrow keeps
 * the concrete type. Two short tests cover primitives in a set and the fake clock.
 */
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/primitive.hpp"

using namespace velquin;

TEST(Errors, PartsAreKeptAndJoined) {
    KeyError e({"Attempt to get an undefined event :", "Nope"});
    ASSERT_EQ(e.parts().size(), 2u);
    EXPECT_EQ(e.parts()[1], "Nope");
    EXPECT_STREQ(e.what(), "Attempt to get an undefined event : Nope");
    EXPECT_STREQ(e.kind(), "key error");
    const Error& base = e;
    EXPECT_STREQ(base.kind(), "key error");
    EXPECT_STREQ(Error("x").kind(), "general error");
}

TEST(Errors, ThePrintedTextShowsWhereEachPartEnds) {
    // Parts without punctuation or a blank at the seam are joined by a colon and a space; after a
    // trailing colon only the space is added, and ". Available" attaches straight to "3". The
    // colon opening ":275" does not replace the separator.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Could not read the frame", "camera 0 could not be opened"},
         "Could not read the frame: camera 0 could not be opened"},
        {{"Could not read the frame", "video file a.avi: no such file"}, "Could not read the frame: video file a.avi: no such file"},
        {{"Attempt to get an undefined event handler:", "Mouse"}, "Attempt to get an undefined event handler: Mouse"},
        {{"Attempt to set AOI to an invalid spacing level: ", "3", ". Available levels are 0 - ", "2"},
         "Attempt to set AOI to an invalid spacing level: 3. Available levels are 0 - 2"},
        {{"Unable to add trigger to event. ", "zoom", " not defined in event class."},
         "Unable to add trigger to event. zoom not defined in event class."},
        {{"Cannot open the X display", ":275"}, "Cannot open the X display: :275"},
        {{"one part"}, "one part"},
        {{}, ""},
    };
    for (const auto& [parts, text] : cases) EXPECT_EQ(RuntimeError(parts).what(), text);
}

TEST(Errors, RethrownWithAFirstPartKeepsItsKind) {
    const std::vector<std::string> parts{"events.json: event e:", "Nope"};
    try {
        // Calling through the base reference shows that the thrown type follows the object, not
        // the reference; FAIL catches a call that returns.
        const Error& base = IndexError("Nope");
        base.rethrow_prefixed("events.json: event e:");
        FAIL() << "rethrow_prefixed returned";
    } catch (const IndexError& e) {
        EXPECT_EQ(e.parts(), parts);
    }
    EXPECT_THROW(KeyError("Nope").rethrow_prefixed("x"), KeyError);
}

TEST(Primitives, CompareAndHashByValue) {
    // The repeated true entry collapses into one while false stays distinct, which leaves 2.
    PrimitiveSet set{{"index_pinched", true}, {"index_pinched", true}, {"index_pinched", false}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(FakeClockTest, SleepAdvances) {
    FakeClock c(5.0);
    c.sleep(0.25);
    EXPECT_DOUBLE_EQ(c.monotonic(), 5.25);
}
