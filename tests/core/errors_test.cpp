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

TEST(Primitives, CompareAndHashByValue) {
    PrimitiveSet set{{"index_pinched", true}, {"index_pinched", true}, {"index_pinched", false}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(FakeClockTest, SleepAdvances) {
    FakeClock c(5.0);
    c.sleep(0.25);
    EXPECT_DOUBLE_EQ(c.monotonic(), 5.25);
}
