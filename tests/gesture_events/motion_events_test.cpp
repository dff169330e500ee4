/*
 * Checks the hand events that turn positions into numbers: scroll and zoom speeds, pen pressure,
 * palm height levels, the pointer position and the click made by a push in depth. Small builders
 * make hands whose landmarks give a known measure, and most tests are tables of frames and
 * expected log lines. Each row goes through `run`, which builds a fresh clock, configuration,
 * event and driver, so no state passes between rows. A log line is the frame number, the trigger
 * and its arguments; frame 0 is set-up, and a removal counts as one frame after the last.
 */
#include <gtest/gtest.h>

#include "frame_harness.hpp"
#include "gesture_events/hand_active_event.hpp"
#include "gesture_events/hand_depth_click_event.hpp"
#include "gesture_events/palm_height_change_event.hpp"
#include "gesture_events/pen_drag_event.hpp"
#include "gesture_events/scroll_event.hpp"
#include "gesture_events/zoom_event.hpp"

namespace velquin::testing {
namespace {

using Log = std::vector<std::string>;

// Runs frames through an event built from the base configuration with `patch` merged in.
template <class Event, class... Args>
Log run(const char* patch, const std::vector<std::string>& bound, const BodypartNames& parts,
        const std::vector<Frame>& frames, bool remove_after = false, double frame_seconds = 0.05,
        Args... args) {
    // The clock is declared before the event because the event's context keeps a pointer to it.
    FakeClock clock;
    Value config = base_config();
    // A merge patch changes single keys inside objects but replaces an array as a whole, so a
    // `levels` list in a patch is the complete list for that test.
    config.merge_patch(Value::parse(patch));
    // Constructor arguments special to the event come first and the context last; an event with
    // another order can't be built through this helper.
    Event event(args..., context_with(config, clock));
    FrameDriver d(event, clock, frame_seconds);
    d.bind(bound).parts(parts);
    // Triggers and body parts have to be in place by now, since an event may already send
    // something in its set-up, which is logged as frame 0.
    d.add();
    for (const auto& f : frames) d.frame(f);
    if (remove_after) d.remove();
    return d.log();
}

// A "scroll" hand: fingertip gap and middle tip below its upper joint, both in palm heights.
Hand scroll_hand(double gap, double tip_below_joint, double palm_height = 0.25) {
    // Both tips share y and z, so their distance is just the x offset: a gap of 0.5 with palm
    // height 0.25 puts them 0.125 apart. The upper joint gets the smaller y when the tip is below
    // it. A palm height of 0 makes every offset vanish and leaves no unit to measure in.
    return Hand(palm_height)
        .set("index_tip", 0.5, 0.25)
        .set("middle_tip", 0.5 + gap * palm_height, 0.25)
        .set("middle_upperj", 0.5 + gap * palm_height, 0.25 - tip_below_joint * palm_height);
}

// The expected speeds are the tip's depth below its joint, in palm heights, plus 0.15: 0 gives
// 0.15, 0.5 gives 0.65, -0.5 gives -0.35 and -0.15 gives 0. The movement threshold is compared
// with the size of the speed, so negative speeds pass too.
TEST(ScrollEvent, SpeedsAndBoundaries) {
    struct Case {
        const char* name;
        const char* patch;
        Hand hand;
        int frames;
        Log expected;
    };
    const char* at_threshold = R"({"events": {"scroll": {"movement_threshold": 0.15}}})";
    // The two thresholds treat equality differently: a gap equal to its threshold already counts
    // as apart, while a speed equal to its threshold is still sent. With a switch count of 3,
    // frames 1 and 2 stay silent and every later frame sends, even when the hand is still.
    const std::vector<Case> cases = {
        {"scrolls from the switch count on", "{}", scroll_hand(0, 0), 4, {"3:scroll(0.15)", "4:scroll(0.15)"}},
        {"fingertips exactly at the threshold are apart", "{}", scroll_hand(0.5, 0), 4, {}},
        {"fingertips just inside are together", "{}", scroll_hand(0.49, 0), 3, {"3:scroll(0.15)"}},
        {"a speed equal to the movement threshold is sent", at_threshold, scroll_hand(0, 0), 3,
         {"3:scroll(0.15)"}},
        {"a speed below it is not", R"({"events": {"scroll": {"movement_threshold": 0.2}}})", scroll_hand(0, 0),
         4, {}},
        {"bent finger scrolls one way", "{}", scroll_hand(0, 0.5), 3, {"3:scroll(0.65)"}},
        {"stretched finger the other", "{}", scroll_hand(0, -0.5), 3, {"3:scroll(-0.35)"}},
        {"threshold zero sends a zero speed", R"({"events": {"scroll": {"movement_threshold": 0}}})",
         scroll_hand(0, -0.15), 3, {"3:scroll(0)"}},
        {"no palm height sends nothing", "{}", scroll_hand(0, 0, 0), 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames(c.frames, Frame{{"Right", "scroll", c.hand}});
        EXPECT_EQ(run<ScrollEvent>(c.patch, {"scroll"}, {{"Right", "hand"}}, frames), c.expected);
    }
}

// Both hands pinching, index tips `apart` in x, palm heights given.
Frame pinches(double apart, double dom_palm = 0.25, double off_palm = 0.25) {
    // The tips differ in x only, so their distance is exactly `apart`. The distances used are sums
    // of powers of two, which keeps differences exact and lets a row sit right on a threshold.
    return {{"Right", "index_pinch", Hand(dom_palm).set("index_tip", 0.125, 0.5)},
            {"Left", "index_pinch", Hand(off_palm).set("index_tip", 0.125 + apart, 0.5)}};
}

// A speed is the change of distance since the last stored frame, divided by the mean palm height:
// from 0.5 to 0.5625 with palms of 0.25 is 0.0625 / 0.25 = 0.25.
TEST(ZoomEvent, ChangesOfTheHandsDistance) {
    const BodypartNames parts = {{"Right", "dom_hand"}, {"Left", "off_hand"}};
    struct Case {
        std::string name;
        std::string patch;
        std::vector<Frame> frames;
        Log expected;
    };
    // Builds its patch at run time, which is why this table holds std::string where others hold
    // const char*.
    auto frames_for_switch = [](int n) {
        return R"({"events": {"zoom": {"frames_for_switch": )" + std::to_string(n) + "}}}";
    };
    // In the second row 0.25 is not above the threshold, but 0.5625 is stored, so frame 3 sends
    // 0.125 / 0.25 = 0.5 and not 0.75. Palms of 0.25 and 0.5 give the unit 0.375, hence 0.1875 /
    // 0.375 = 0.5. The frame without palm height isn't stored either: frame 3 is measured against
    // 0.5, not 0.75.
    std::vector<Case> cases = {
        {"still hands send nothing, apart and together send signed speeds", "{}",
         {pinches(0.5), pinches(0.5), pinches(0.5625), pinches(0.5)}, {"3:zoom(0.25)", "4:zoom(-0.25)"}},
        {"a change equal to the threshold is stored but not sent",
         R"({"events": {"zoom": {"movement_threshold": 0.25}}})",
         {pinches(0.5), pinches(0.5625), pinches(0.6875)}, {"3:zoom(0.5)"}},
        {"mean palm height is the unit", "{}", {pinches(0.75, 0.25, 0.5), pinches(0.9375, 0.25, 0.5)},
         {"2:zoom(0.5)"}},
        {"one hand alone does nothing", "{}", {{pinches(0.5)[0]}, {pinches(0.5625)[0]}, {pinches(0.5)[0]}}, {}},
        {"no palm height skips the frame", "{}", {pinches(0.5), pinches(0.75, 0, 0), pinches(0.5625)},
         {"3:zoom(0.25)"}},
        {"switch count 5", frames_for_switch(5),
         {pinches(0.5), pinches(0.5625), pinches(0.625), pinches(0.6875), pinches(0.75)}, {"5:zoom(0.25)"}},
    };
    // A first frame has no earlier distance to compare with, so frame 2 is the earliest that can
    // send, however low the count is set.
    for (int n : {0, 1, 2}) {
        cases.push_back({"switch count " + std::to_string(n) + " counts as 2", frames_for_switch(n),
                         {pinches(0.5), pinches(0.5625), pinches(0.625)}, {"2:zoom(0.25)", "3:zoom(0.25)"}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<ZoomEvent>(c.patch.c_str(), {"zoom"}, parts, c.frames), c.expected);
    }
}

// Eight frames with the tips 0.25 apart pass before the event is added. The jump to 0.5 in its
// first frame must send nothing, since the event never saw the old distance; frame 2 then sends
// 0.0625 / 0.25 = 0.25.
TEST(ZoomEvent, AddedWhilePinchesAreHeldOnlyStoresFirst) {
    FakeClock clock;
    ZoomEvent event(context_with(base_config(), clock));
    FrameDriver d(event, clock);
    d.bind({"zoom"}).parts({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    d.add(pinches(0.25), 8);
    d.frame(pinches(0.5));
    d.frame(pinches(0.5625));
    EXPECT_EQ(d.log(), (Log{"2:zoom(0.25)"}));
}

// Between the bounds 0.25 and 0.75 the pressure is (palm - 0.25) / range * 1024, cut to a whole
// number: 0.7 with range 0.5 gives 921.6, so 921.
TEST(PenDragEvent, PressureFromPalmHeight) {
    FakeClock clock;
    struct Case {
        double range, palm;
        std::optional<int> pressure;
    };
    // The configured range need not match the bounds: range 0.25 turns 0.7 into 1843, as only
    // palms at or beyond a bound are fixed to 0 or 1024. Those bounds are decided before the
    // division, so range 0 still gives 0 and 1024 there and has no value only in between.
    const std::vector<Case> cases = {
        {0.5, 0.05, 0},    {0.5, 0.25, 0},    {0.5, 0.3, 102},  {0.5, 0.5, 512},   {0.5, 0.7, 921},
        {0.5, 0.75, 1024}, {0.5, 0.9, 1024},  {0.25, 0.7, 1843}, {0, 0.5, std::nullopt}, {0, 0.25, 0},
        {0, 0.75, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " " + std::to_string(c.palm));
        Value config = base_config();
        config["handlers"]["pen"]["depth_range"] = c.range;
        PenDragEvent event("index_pinch", context_with(config, clock));
        EXPECT_EQ(event._calculate_pressure(c.palm), c.pressure);
    }
}

TEST(PenDragEvent, PressUpdateRelease) {
    const std::vector<std::string> all = {"press", "update", "update_pressure", "release"};
    auto pen = [](double palm) { return Frame{{"Right", "index_pinch", Hand(palm)}}; };
    struct Case {
        const char* name;
        const char* patch;
        std::vector<std::string> bound;
        std::vector<Frame> frames;
        bool remove_after;
        Log expected;
    };
    // Within a frame the order is press, update, update_pressure, and unbound triggers are
    // skipped. In the last row the gesture's end has already sent the release in frame 2, so the
    // removal in frame 3 must not send a second one.
    const std::vector<Case> cases = {
        {"one-frame hold", "{}", all, {pen(0.5), {}}, false,
         {"1:press", "1:update", "1:update_pressure(512)", "2:release"}},
        {"pressure follows the hand", "{}", all, {pen(0.25), pen(0.75), {}}, false,
         {"1:press", "1:update", "1:update_pressure(0)", "2:update", "2:update_pressure(1024)", "3:release"}},
        {"pressure disabled", R"({"handlers": {"pen": {"pressure_enabled": false}}})", all, {pen(0.5), pen(0.5), {}},
         false, {"1:press", "1:update", "2:update", "3:release"}},
        {"only press and release bound", "{}", {"press", "release"}, {pen(0.5), pen(0.5), pen(0.5), {}}, false,
         {"1:press", "4:release"}},
        {"zero depth range sends no pressure between the bounds", R"({"handlers": {"pen": {"depth_range": 0}}})", all,
         {pen(0.5), pen(0.8), {}}, false,
         {"1:press", "1:update", "2:update", "2:update_pressure(1024)", "3:release"}},
        {"removal while pressed", "{}", {"press", "release"}, {pen(0.5)}, true, {"1:press", "2:release"}},
        {"removal while idle", "{}", {"press", "release"}, {pen(0.5), {}}, true, {"1:press", "2:release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<PenDragEvent>(c.patch, c.bound, {{"Right", "hand"}}, c.frames, c.remove_after, 0.05,
                                    std::string("index_pinch")),
                  c.expected);
    }
}

Frame facing(double palm_height) { return {{"Right", "facing_camera", Hand(palm_height)}}; }

// With no active level given, set-up reports 0 but the event holds no level yet, which is why the
// first row reports 0 again in frame 1. With level 1 given, set-up reports 1 and only a different
// level can be counted towards a switch.
TEST(PalmHeightChangeEvent, LevelsAndSwitchCounts) {
    struct Case {
        const char* name;
        const char* patch;
        std::optional<int> active_level;
        std::vector<Frame> frames;
        Log expected;
    };
    const char* one = R"({"events": {"palm_height_change": {"frames_for_switch": 1}}})";
    const char* four_levels = R"({"events": {"palm_height_change": {"levels": [0, 0.1, 0.2, 0.3]}}})";
    // With the base count of 3, the heights 0.25, 0.25, 0.35, 0.35, 0.35 are levels 2, 2, 3, 3, 3:
    // level 3 starts its own count and is reported in frame 5. In the turned-away row the empty
    // frame neither counts nor resets, so the third frame at level 2 is frame 4.
    const std::vector<Case> cases = {
        {"bounds are inclusive from below", one, std::nullopt,
         {facing(0.05), facing(0.1), facing(0.15), facing(0.25)},
         {"0:level_change(0)", "1:level_change(0)", "2:level_change(1)", "4:level_change(2)"}},
        {"below a first bound above zero there is no level to report",
         R"({"events": {"palm_height_change": {"frames_for_switch": 1, "levels": [0.05, 0.1]}}})", std::nullopt,
         {facing(0.01), facing(0.07), facing(0.01)}, {"0:level_change(0)", "2:level_change(0)"}},
        {"no bounds, no level ever", R"({"events": {"palm_height_change": {"frames_for_switch": 1, "levels": []}}})",
         std::nullopt, {facing(0.5), facing(0.01)}, {"0:level_change(0)"}},
        {"a third level restarts the count", four_levels, 1,
         {facing(0.25), facing(0.25), facing(0.35), facing(0.35), facing(0.35)},
         {"0:level_change(1)", "5:level_change(3)"}},
        {"a frame back in the active level restarts it", four_levels, 1,
         {facing(0.25), facing(0.25), facing(0.15), facing(0.25)}, {"0:level_change(1)"}},
        {"a count survives the palm turning away", four_levels, 1,
         {facing(0.25), facing(0.25), {}, facing(0.25)}, {"0:level_change(1)", "4:level_change(2)"}},
        {"a switch count of zero never reports",
         R"({"events": {"palm_height_change": {"frames_for_switch": 0}}})", std::nullopt,
         {facing(0.25), facing(0.25), facing(0.25)}, {"0:level_change(0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<PalmHeightChangeEvent>(c.patch, {"level_change"}, {{"Right", "hand"}}, c.frames, false, 0.05,
                                             c.active_level),
                  c.expected);
    }
}

TEST(PalmHeightChangeEvent, RemovalCallsWithoutALevel) {
    // The removal calls the trigger with no arguments, which the log shows as a name without
    // brackets; a bound function must therefore not rely on a first argument.
    EXPECT_EQ(run<PalmHeightChangeEvent>("{}", {"level_change"}, {{"Right", "hand"}}, {}, true, 0.05,
                                         std::optional<int>(2)),
              (Log{"0:level_change(2)", "1:level_change"}));
}

// An unchanged position is sent again in each facing frame, and 0,0 is a position like any other.
// Neither the empty frame nor the left hand, which has no body part name here, adds an entry.
TEST(HandActiveEvent, MovesEveryFacingFrame) {
    Frame centre = {{"Right", "facing_camera", Hand().set("palm_center", 0.5, 0.5)}};
    Frame corner = {{"Right", "facing_camera", Hand().set("palm_center", 0, 0)}};
    FakeClock clock;
    HandActiveEvent event;
    FrameDriver d(event, clock);
    d.bind({"move"}).parts({{"Right", "hand"}});
    d.add();
    d.frames(centre, 3);
    d.frame(corner);
    d.frame({});
    d.frame({{"Left", "facing_camera"}});
    EXPECT_EQ(d.log(), (Log{"1:move(0.5,0.5)", "2:move(0.5,0.5)", "3:move(0.5,0.5)", "4:move(0,0)"}));
}

TEST(HandDepthClickEvent, PushesTowardsTheCamera) {
    // Frames are 0.125 s apart; a push's first rising frame starts it.
    auto heights = [](std::vector<double> hs) {
        // Gives each frame its own x, 0.125 times its number, so the logged move tells which
        // frame's position was used: 0.25 means frame 2, where the push began, not frame 4, where
        // it clicked.
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < hs.size(); ++i)
            frames.push_back({{"Right", "facing_camera", Hand(hs[i], 0.125 * (i + 1), 0.5)}});
        return frames;
    };
    struct Case {
        const char* name;
        const char* patch;
        std::vector<std::string> bound;
        std::vector<double> heights;
        Log expected;
    };
    // The gain is measured from the push's first rising frame to the falling frame, relative to
    // the starting height: from 0.25, a fall to 0.375 is 0.5 and clicks, while 0.3125 is exactly
    // 0.25 and does not. The time must also stay below its limit. The slow push runs from frame 2
    // to frame 8, 0.75 s against 0.5 s; the next starts at 0.5 in frame 9 and clicks in frame 11.
    const std::vector<Case> cases = {
        {"a quick push clicks at its first falling frame", "{}", {"click", "move"}, {0.125, 0.25, 0.5, 0.375},
         {"4:move(0.25,0.5)", "4:click"}},
        {"move unbound", "{}", {"click"}, {0.125, 0.25, 0.5, 0.375}, {"4:click"}},
        {"the first frame only records", "{}", {"click"}, {0.5, 0.25}, {}},
        {"a gain exactly the minimum does not click", "{}", {"click"}, {0.125, 0.25, 0.5, 0.3125}, {}},
        {"a time exactly the maximum does not click",
         R"({"events": {"hand_depth_click": {"max_duration": 0.25}}})", {"click"}, {0.125, 0.25, 0.5, 0.375}, {}},
        {"a slow push does not click, the next one starts afresh", "{}", {"click"},
         {0.125, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.375, 0.5, 1.0, 0.75}, {"11:click"}},
        {"falling without a push changes nothing", "{}", {"click"}, {0.5, 0.25, 0.125}, {}},
        {"steady frames keep a push going", "{}", {"click"}, {0.125, 0.25, 0.5, 0.5, 0.375}, {"5:click"}},
        {"the next rising frame after a click starts a new push", "{}", {"click"},
         {0.125, 0.25, 0.5, 0.375, 0.5, 0.75, 0.6875}, {"4:click", "7:click"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<HandDepthClickEvent>(c.patch, c.bound, {{"Right", "hand"}}, heights(c.heights), false, 0.125),
                  c.expected);
    }
}

}  // namespace
}  // namespace velquin::testing
