/*
 * Drives gestures and their factory with made-up positions and a clock that the test moves by
 * hand. A test shows primitive states to a tracker and passes the tracker to a factory, which
 * returns a new gesture or null; the gesture then reads the tracker's current position at each of
 * its own updates. A frame must be shown before the factory is asked, since without a current
 * position nothing can match.
 */
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/gesture.hpp"
#include "core/gesture_factory.hpp"
#include "core/probe_modality.hpp"

using namespace velquin;
using probe::ProbePosition;

namespace {

// A tracker whose next frame holds the given primitive states for "Left".
struct Fixture {
    // Gestures must see later advances of this clock: tests move it after a gesture exists and
    // expect its held time to follow.
    FakeClock clock;
    TrackerPtr tracker = std::make_shared<PositionTracker>("Left", position_class<ProbePosition>());

    // An empty list still gives the tracker a position, only one without primitive values. That
    // differs from a new or reset tracker, which has no position at all.
    void show(const std::vector<std::pair<std::string, bool>>& states) {
        RawData data;
        probe::add_primitives(data, "Left", states);
        tracker->update(data, NameSet{"p", "q"});
    }
    GestureFactoryPtr factory(PrimitiveSet primitives, std::optional<long long> bound = {}) {
        // The lambda reaches the clock through this fixture, so the factory must not make gestures
        // after the fixture is gone.
        GestureClass cls = [this, bound](const std::string& name, PositionChecker checker,
                                         TrackerPtr t) -> GesturePtr {
            return std::make_shared<Gesture>(name, std::move(checker), std::move(t), bound, clock);
        };
        return std::make_shared<GestureFactory>("pinch", cls, std::move(primitives));
    }
};

TEST(GestureFactoryTest, MatchTest) {
    struct Case {
        const char* label;
        PrimitiveSet required;
        std::vector<std::pair<std::string, bool>> shown;
        bool matches;
    };
    // A primitive without a value fails a required false as well as a required true, so a missing
    // state is not read as false.
    const std::vector<Case> cases{
        {"all shown", {{"p", true}, {"q", false}}, {{"p", true}, {"q", false}}, true},
        {"one differs", {{"p", true}, {"q", false}}, {{"p", true}, {"q", true}}, false},
        {"no value never matches true", {{"p", true}}, {}, false},
        {"no value never matches false", {{"p", false}}, {}, false},
        {"empty set matches a present position", {}, {}, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.show(c.shown);
        auto gesture = f.factory(c.required)->update(f.tracker);
        EXPECT_EQ(gesture != nullptr, c.matches) << c.label;
    }
}

TEST(GestureFactoryTest, NoCurrentPositionCreatesNothing) {
    Fixture f;
    // With nothing required, only the absence of a position can prevent a match.
    auto factory = f.factory({});
    EXPECT_EQ(factory->update(f.tracker), nullptr);
    f.show({});
    f.tracker->reset();
    EXPECT_EQ(factory->update(f.tracker), nullptr);
}

TEST(GestureFactoryTest, EveryMatchingCallCreatesADistinctFreshGesture) {
    Fixture f;
    f.show({{"p", true}});
    auto factory = f.factory({{"p", true}});
    // The factory does not remember that it fired: asking twice about the same frame gives two
    // gestures.
    GesturePtr first = factory->update(f.tracker);
    f.clock.advance(2.0);
    GesturePtr second = factory->update(f.tracker);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(GestureSet({first, second}).size(), 2u);
    EXPECT_EQ(second->get_name(), "pinch");
    // Creation stores nothing; the matching frame counts only once update() is called.
    EXPECT_EQ(second->get_frames_held(), 0);
    EXPECT_EQ(second->get_frames_stored(), 0);
    EXPECT_DOUBLE_EQ(first->get_time_held(), 2.0);
    EXPECT_DOUBLE_EQ(second->get_time_held(), 0.0);
    // An empty store throws, whereas a stored null entry is returned as null.
    EXPECT_THROW(second->get_last_position(), IndexError);
}

TEST(GestureTest, HoldsWhileMatchingAndCountsTheEndingUpdate) {
    Fixture f;
    f.show({{"p", true}});
    // The factory is a temporary, so the gesture must work without it afterwards.
    GesturePtr g = f.factory({{"p", true}})->update(f.tracker);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->update());
    EXPECT_EQ(g->get_frames_held(), 1);
    EXPECT_EQ(g->get_frames_stored(), 1);
    EXPECT_EQ(g->get_last_position(), f.tracker->get_current_position());
    EXPECT_EQ(g->get_bodypart_name(), "Left");

    f.show({{"p", false}});
    EXPECT_FALSE(g->update());
    EXPECT_EQ(g->get_frames_held(), 2);
    EXPECT_EQ(g->get_last_position(), f.tracker->get_current_position());

    // A reset tracker gives no position; that entry is stored and ends the gesture.
    f.tracker->reset();
    EXPECT_FALSE(g->update());
    EXPECT_EQ(g->get_last_position(), nullptr);
}

TEST(GestureTest, TimeHeldCountsFromConstructionAndGrowsBetweenUpdates) {
    Fixture f;
    f.show({});
    GesturePtr g = f.factory({})->update(f.tracker);
    f.clock.advance(0.5);
    g->update();
    f.clock.advance(0.25);
    EXPECT_DOUBLE_EQ(g->get_time_held(), 0.75);
}

TEST(GestureTest, BoundedStoreAndNewestN) {
    Fixture f;
    f.show({});
    GesturePtr g = f.factory({}, 3)->update(f.tracker);
    std::vector<PositionPtr> seen;
    for (int i = 0; i < 5; ++i) {
        f.show({});
        g->update();
        seen.push_back(f.tracker->get_current_position());
    }
    EXPECT_EQ(g->get_frames_held(), 5);
    EXPECT_EQ(g->get_frames_stored(), 3);
    // With a bound of 3, five updates push out seen[0] and seen[1], while the count of frames held
    // still reaches 5.
    const std::vector<PositionPtr> stored(seen.begin() + 2, seen.end());
    struct Case {
        long long n;
        std::vector<PositionPtr> expected;
    };
    // The result is the stored list from index -n on, as in a Python slice: 2 gives the last two,
    // 0 starts at the front and gives all three, -1 skips one entry, and -5 skips past the end.
    for (const auto& c : std::vector<Case>{{10, stored},
                                           {3, stored},
                                           {2, {seen[3], seen[4]}},
                                           {1, {seen[4]}},
                                           {0, stored},
                                           {-1, {seen[3], seen[4]}},
                                           {-5, {}}}) {
        EXPECT_EQ(g->get_last_n_positions(c.n), c.expected) << "n = " << c.n;
    }
}

TEST(GestureTest, UnboundedStoreKeepsEveryEntry) {
    Fixture f;
    f.show({});
    GesturePtr g = f.factory({})->update(f.tracker);
    // No new frame is shown in between, so the same position is stored five times; repeats are not
    // merged.
    for (int i = 0; i < 5; ++i) g->update();
    EXPECT_EQ(g->get_frames_stored(), 5);
}

TEST(GestureTest, ABoundOfZeroOrLessIsRefusedAtConstruction) {
    Fixture f;
    for (long long bound : {0LL, -1LL}) {
        try {
            Gesture g("pinch", [](const PositionPtr&) { return true; }, f.tracker, bound);
            FAIL() << "bound " << bound << " accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.parts().back(), std::to_string(bound));
        }
    }
}

}  // namespace
