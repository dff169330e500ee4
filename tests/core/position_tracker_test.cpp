/*
 * Checks which primitive names PositionTracker reports when one frame follows another. A Frame is
 * turned into RawData by frame_of, the tracker builds a ProbePosition from the "Left" map, and
 * update returns the names whose state differs from the position before. The table of transitions
 * covers pairs of frames; the single tests cover the first update, updates without a used set,
 * reset, and a position that fails to build. The tracker keeps its current position between calls,
 * so the order of updates decides each result.
 */
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/position_tracker.hpp"
#include "core/probe_modality.hpp"

using namespace velquin;
using probe::ProbePosition;

namespace {

// One frame of a body part: absent, or present with these primitive states.
struct Frame {
    // When false, states is ignored and the frame has no "Left" map.
    bool present;
    std::vector<std::pair<std::string, bool>> states;
};

RawData frame_of(const Frame& f) {
    RawData data;
    if (f.present) probe::add_primitives(data, "Left", f.states);
    return data;
}

const Frame absent{false, {}};
const NameSet pq{"p", "q"};

struct Transition {
    const char* label;
    Frame before;
    Frame after;
    // The used sets go with the first and second update; expected is what the second one returns.
    NameSet used_before;
    NameSet used_after;
    NameSet expected;
};

// GoogleTest finds this by overload and prints the label for a failing case instead of the raw
// bytes of the struct.
void PrintTo(const Transition& t, std::ostream* os) { *os << t.label; }

class TrackerTransitions : public ::testing::TestWithParam<Transition> {};

TEST_P(TrackerTransitions, ReportsTheChangedNames) {
    const Transition& t = GetParam();
    PositionTracker tracker("Left", position_class<ProbePosition>());
    // The result is dropped on purpose: a new tracker reports every used name here, which would
    // hide the transition under test.
    tracker.update(frame_of(t.before), t.used_before);
    EXPECT_EQ(tracker.update(frame_of(t.after), t.used_after), t.expected) << t.label;
}

// Names without a landmark have no state, and that counts as a value to compare. In "comes into
// view" p goes from no state to true while q has none in either frame, so only p is reported. The
// last two cases change the used set itself: r is reported on entering although it is false, and q
// on leaving although it never had a state. The generator names the cases by index because test
// names may not contain the spaces of the labels.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerTransitions,
    ::testing::Values(
        Transition{"absent twice", absent, absent, pq, pq, {}},
        Transition{"comes into view: only names now true or false",
                   absent, {true, {{"p", true}}}, pq, pq, {"p"}},
        Transition{"disappears: names that had a state", {true, {{"p", true}, {"q", false}}},
                   absent, pq, pq, {"p", "q"}},
        Transition{"flip true to false", {true, {{"p", true}, {"q", true}}},
                   {true, {{"p", false}, {"q", true}}}, pq, pq, {"p"}},
        Transition{"flip false to true", {true, {{"p", false}, {"q", true}}},
                   {true, {{"p", true}, {"q", true}}}, pq, pq, {"p"}},
        Transition{"nothing changes", {true, {{"p", true}}}, {true, {{"p", true}}}, pq, pq, {}},
        Transition{"a name enters the used set", {true, {{"p", true}}},
                   {true, {{"p", true}, {"r", false}}}, {"p"}, {"p", "r"}, {"r"}},
        Transition{"a name leaves the used set, even without a state",
                   {true, {{"p", true}}}, {true, {{"p", true}}}, pq, {"p"}, {"q"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PositionTrackerTest, FirstUpdateReportsEveryNameEvenWhenAbsent) {
    PositionTracker tracker("Left", position_class<ProbePosition>());
    EXPECT_EQ(tracker.get_current_position(), nullptr);
    // Neither name has a state, yet both are reported, since there is no earlier position to
    // compare with.
    EXPECT_EQ(tracker.update(RawData{}, pq), pq);
    ASSERT_NE(tracker.get_current_position(), nullptr);
    EXPECT_EQ(tracker.get_current_position()->get_primitive("p"), std::nullopt);
}

TEST(PositionTrackerTest, WithoutAUsedSetTheFullSetsAreCompared) {
    PositionTracker tracker("Left", position_class<ProbePosition>());
    tracker.update(frame_of({true, {{"p", true}, {"q", true}}}));
    // Here ProbePosition takes its names from the landmarks: {p, q} first, then {p, q, r}. p flips
    // and r is new, while q stays true and is left out.
    EXPECT_EQ(tracker.update(frame_of({true, {{"p", false}, {"q", true}, {"r", true}}})),
              (NameSet{"p", "r"}));
}

TEST(PositionTrackerTest, ResetReportsTheLastNamesAndStartsOver) {
    PositionTracker tracker("Left", position_class<ProbePosition>());
    EXPECT_EQ(tracker.reset(), NameSet{});
    EXPECT_EQ(tracker.get_current_position(), nullptr);

    tracker.update(frame_of({true, {{"p", true}}}), pq);
    // Nothing changes in this update, yet the reset below still returns p and q: it reports the
    // names of the current position, not those of the last change.
    tracker.update(frame_of({true, {{"p", true}}}), pq);
    EXPECT_EQ(tracker.reset(), pq);
    EXPECT_EQ(tracker.get_current_position(), nullptr);
    // The same frame counts as a first update again, so q is reported without a state.
    EXPECT_EQ(tracker.update(frame_of({true, {{"p", true}}}), pq), pq);
}

TEST(PositionTrackerTest, TheNewPositionHoldsTheFramesLandmarkMap) {
    RawData data = frame_of({true, {{"p", true}}});
    PositionTracker tracker("Left", position_class<ProbePosition>());
    tracker.update(data, pq);
    auto* position = dynamic_cast<ProbePosition*>(tracker.get_current_position().get());
    ASSERT_NE(position, nullptr);
    // This compares pointers, so the position must hold the frame's own map and not an equal copy.
    EXPECT_EQ(position->landmarks(), data.get_data("Left"));
    EXPECT_EQ(tracker.get_name(), "Left");
}

TEST(PositionTrackerTest, AFailingPositionLeavesTheCurrentPosition) {
    bool fail = false;
    // fail is captured by reference, so the test can switch the failure on between two updates of
    // the same tracker.
    PositionClass flaky = [&fail](LandmarkMapPtr map, std::optional<NameSet> used) -> PositionPtr {
        if (fail) throw ValueError("bad landmarks");
        return std::make_shared<ProbePosition>(std::move(map), std::move(used));
    };
    PositionTracker tracker("Left", flaky);
    tracker.update(frame_of({true, {{"p", true}}}), pq);
    PositionPtr before = tracker.get_current_position();
    fail = true;
    EXPECT_THROW(tracker.update(RawData{}, pq), ValueError);
    EXPECT_EQ(tracker.get_current_position(), before);
}

struct BarePosition : Position {
    // Overrides nothing, so the calls below reach Position's own operations.
    BarePosition(LandmarkMapPtr, std::optional<NameSet>) {}
};

TEST(PositionTest, TheBaseOperationsAreNotImplemented) {
    BarePosition bare(nullptr, std::nullopt);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { bare.get_primitive("p"); }, [&] { bare.get_landmark("wrist"); },
             [&] { bare.get_primitives_names(); },
             [] { abstract_position_class()(nullptr, std::nullopt); }}) {
        try {
            call();
            FAIL() << "no error";
        } catch (const NotImplementedError& e) {
            EXPECT_TRUE(e.parts().empty());
        }
    }
}

}  // namespace
