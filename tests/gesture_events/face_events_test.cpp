/*
 * Drives the mouth, nose box, nose tracking, scroll and zoom events with scripted faces and
 * compares the logged calls. A row usually changes a value in body_face_config, builds the event
 * from it and hands it to drive, which binds, adds, plays the frames and optionally removes. Tests
 * that change the configuration between frames use live_context and step the driver themselves.
 * Most coordinates and factors are exact binary fractions, so the products print exactly as the
 * expected text has them.
 */
#include <gtest/gtest.h>

#include "body_face_fixtures.hpp"
#include "gesture_events/mouth_trigger_event.hpp"
#include "gesture_events/move_nose_box_event.hpp"
#include "gesture_events/nose_direction_tracking_event.hpp"
#include "gesture_events/nose_direction_tracking_event_nose_box.hpp"
#include "gesture_events/nose_scroll_event.hpp"
#include "gesture_events/nose_tracking_event.hpp"
#include "gesture_events/nose_zoom_event.hpp"

namespace velquin::testing {
namespace {

const Frame kNoFace = {};

// The head part "face" with the given gestures, all on one nose point.
Frame face(std::vector<std::string> gestures, double x = 0.5, double y = 0.5) {
    // One entry per gesture, all for the same part, so the gestures are active together in a
    // single frame.
    Frame f;
    for (const auto& g : gestures) f.push_back({"face", g, nose(x, y)});
    return f;
}

TEST(MouthTriggerEvent, ClicksOnceWhenTheCountIsReached) {
    const Frame smile = face({"smiling_gesture"});
    struct Case {
        const char* name;
        int trigger_count;
        std::vector<std::string> bound;
        std::vector<Frame> frames;
        Log expected;
    };
    const std::vector<std::string> all = {"click", "press", "release"};
    // The count adds up frames over separate sightings until an action has happened. In the second
    // row frames 1 to 3 count to three, the gap in 4 neither resets the count nor calls release,
    // and frames 5 and 6 bring it to five, so the click comes in 6. After an action the end of the
    // gesture starts a new count, even with release unbound, as the last row shows with its second
    // click.
    const std::vector<Case> cases = {
        {"a count of one clicks in the first frame", 1, all, smile * 2 + kNoFace * 1, {"1:click", "3:release"}},
        {"the count goes on over an interrupted sighting", 5, all, smile * 3 + kNoFace * 1 + smile * 3 + kNoFace * 1,
         {"6:click", "8:release"}},
        {"a long hold clicks once", 5, all, smile * 20 + kNoFace * 1, {"5:click", "21:release"}},
        {"press stands in for an unbound click", 1, {"press", "release"}, smile * 1 + kNoFace * 1,
         {"1:press", "2:release"}},
        {"nothing bound at the count, release still follows", 1, {"release"}, smile * 1 + kNoFace * 1, {"2:release"}},
        {"an unbound release still ends the hold and restarts the count", 1, {"click"},
         smile * 1 + kNoFace * 1 + smile * 1, {"1:click", "3:click"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Value config = body_face_config();
        // Has to be set before the event is built, since the constructor is what reads and checks
        // the count.
        config["events"]["mouth_events"]["trigger_count"] = c.trigger_count;
        SmilingEvent event(context_with(config, clock));
        EXPECT_EQ(drive(event, clock, c.bound, kFace, c.frames), c.expected);
    }
    // A count below one is refused as the start-up check refuses it.
    FakeClock clock;
    Value config = body_face_config();
    // Zero is the nearest value below the allowed range. The constructor itself throws, and the
    // message gives the path, the range and the refused value.
    config["events"]["mouth_events"]["trigger_count"] = 0;
    try {
        SmilingEvent event(context_with(config, clock));
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "config.json: events/mouth_events/trigger_count must be a whole number from 1 to 2147483647, not 0");
    }
}

TEST(MouthTriggerEvent, RemovalReleasesAHeldPressOnce) {
    FakeClock clock;
    // The configured count is 5, so five frames just reach the press, and removal in the sixth
    // adds the release. The second event gets four frames, one short, and its removal has nothing
    // to release.
    OpenMouthEvent event(context_with(body_face_config(), clock), "x");
    EXPECT_EQ(drive(event, clock, {"press", "release"}, kFace, face({"open_mouth_gesture"}) * 5, true),
              (Log{"5:press", "6:release"}));
    OpenMouthEvent idle(context_with(body_face_config(), clock), "x");
    EXPECT_EQ(drive(idle, clock, {"press", "release"}, kFace, face({"open_mouth_gesture"}) * 4, true), Log{});
}

TEST(MouthTriggerEvent, OneGestureIsRequired) {
    // MouthTriggerEvent takes a set of gestures but accepts only one. The check is in its
    // constructor, so a subclass that passes two cannot be built.
    struct Two : MouthTriggerEvent {
        explicit Two(const EventContext& ctx) : MouthTriggerEvent({"a_gesture", "b_gesture"}, ctx) {}
    };
    FakeClock clock;
    try {
        Two event(context_with(body_face_config(), clock));
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "invalid _gesture_types given to the child class of the MouthTriggerEvent");
    }
}

TEST(MoveNoseBoxEvent, CentresAtStartAndOnThePhrase) {
    // The phrase does double duty: it is the speech gesture to listen for and the name of the
    // trigger that gets called.
    const std::string phrase = "centre box";
    const Frame seen = face({"nose_position_gesture"}, 0.4, 0.6);
    Frame spoken_seen = seen;
    spoken_seen.push_back({"speech", phrase});
    const Frame spoken = {{"speech", phrase}};
    struct Case {
        const char* name;
        // Gestures already active when the event is added, before the first frame.
        Frame already;
        std::vector<Frame> frames;
        Log expected;
    };
    // The rows put the frame number in front, so "3" + call reads 3:centre box([0.4,0.6]).
    const std::string call = ":centre box([0.4,0.6])";
    // One start-up call is owed until the nose is first seen; after that only a phrase makes a
    // call. In the third row frame 1 is the start-up call, and 3 and 5 are phrases. A phrase that
    // falls in the start-up frame does not add a second call, and one spoken without the nose is
    // dropped, not kept for the next sighting.
    const std::vector<Case> cases = {
        {"built while the nose is seen: one call in the first frame", seen, seen * 3, {"1" + call}},
        {"built without a face: one call when the nose is first seen", {}, kNoFace * 2 + seen * 2, {"3" + call}},
        {"each phrase while the nose is seen", {}, seen * 2 + spoken_seen * 1 + seen * 1 + spoken_seen * 1,
         {"1" + call, "3" + call, "5" + call}},
        {"the phrase with the start-up call: one call", {}, spoken_seen * 1 + seen * 2, {"1" + call}},
        {"a phrase without the nose makes no call, also when the nose follows", {}, seen * 1 + spoken * 1 + seen * 1,
         {"1" + call}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        MoveNoseBoxEvent event(phrase);
        EXPECT_EQ(event.get_all_used_gestures(), (NameSet{phrase, "nose_position_gesture"}));
        // The event is removed at the end of every row, and no row expects a call from that.
        EXPECT_EQ(drive(event, clock, {phrase}, {{"speech", "speech"}, {"face", "head"}}, c.frames, true, 0.125,
                        c.already),
                  c.expected);
    }
}

TEST(NoseTrackingEvent, MovesEveryFrameTheNoseIsSeen) {
    const Frame seen = face({"nose_position_gesture"}, 0.25, 0.75);
    const Frame outside = face({"nose_position_gesture"}, 1.25, -0.5);
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        Log expected;
    };
    // The move passes on the raw nose point, with no clamping to the range 0 to 1. Removal calls
    // level_change whether or not the nose was ever seen, always in the frame after the last.
    const std::vector<Case> cases = {
        {"one move per frame, none as it ends, again when it returns; removal changes the level",
         seen * 3 + kNoFace * 1 + seen * 1,
         {"1:move(0.25,0.75)", "2:move(0.25,0.75)", "3:move(0.25,0.75)", "5:move(0.25,0.75)", "6:level_change"}},
        {"points outside the frame pass unchanged", outside * 1, {"1:move(1.25,-0.5)", "2:level_change"}},
        {"removal while inactive still changes the level", kNoFace * 1, {"2:level_change"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        NoseTrackingEvent event;
        EXPECT_EQ(drive(event, clock, {"move", "level_change"}, kFace, c.frames, true), c.expected);
    }
}

TEST(NoseDirectionTrackingEvent, MovesFromABoxAboutTheFrameCentre) {
    FakeClock clock;
    // Shared, because the document is changed after the event has been built; a context over a
    // plain copy would not show the change.
    auto config = std::make_shared<Value>(body_face_config());
    (*config)["events"]["nose_tracking"]["scaling_factor"] = 8.0;
    (*config)["events"]["nose_tracking"]["nose_box_percentage_size"] = 0.25;
    NoseDirectionTrackingEvent event(live_context(config, clock));
    FrameDriver d(event, clock);
    d.bind({"move"}).parts(kFace);
    d.add();
    d.frame(face({"nose_position_gesture"}, 0.5, 0.125));  // no direction: inactive
    // The nose is 0.375 above the centre, 0.125 beyond the half side of 0.25. Times the factor 8
    // that makes 1, negative for up.
    d.frame(face({"nose_up_gesture"}, 0.5, 0.125));
    // A re-centred nose box does not reach this event.
    (*config)["events"]["nose_tracking"]["nose_box_centre_Y"] = 0.25;
    // The same result proves that the old centre is still in use. With the centre at 0.25 the nose
    // would lie inside the box, and the move would be 1 instead of -1.
    d.frame(face({"nose_up_gesture"}, 0.5, 0.125));
    d.remove();
    EXPECT_EQ(d.log(), (Log{"2:move(0,-1)", "3:move(0,-1)"}));
}

TEST(NoseDirectionTrackingEventNoseBox, MovesBeyondTheBoxAndDrawsIt) {
    struct Case {
        const char* name;
        Frame frame;
        Log expected;
    };
    // Centre (0.5, 0.5), half side 0.125, scaling factor 64.
    const std::vector<Case> cases = {
        {"right of the box", face({"nose_position_gesture", "nose_right_gesture"}, 0.75, 0.5),
         {"1:move(-8,0)", "1:nose_box([0.75,0.5])"}},
        {"no direction gesture", face({"nose_position_gesture"}, 0.75, 0.5), {"1:move(0,0)", "1:nose_box([0.75,0.5])"}},
        {"on the edge", face({"nose_position_gesture", "nose_right_gesture"}, 0.625, 0.5),
         {"1:move(0,0)", "1:nose_box([0.625,0.5])"}},
        {"left and right cancel", face({"nose_position_gesture", "nose_right_gesture", "nose_left_gesture"}, 0.75, 0.5),
         {"1:move(0,0)", "1:nose_box([0.75,0.5])"}},
        {"inside the box a gesture moves the other way", face({"nose_position_gesture", "nose_left_gesture"}, 0.5625, 0.5),
         {"1:move(-4,0)", "1:nose_box([0.5625,0.5])"}},
        {"down and up by y", face({"nose_position_gesture", "nose_down_gesture"}, 0.5, 0.75),
         {"1:move(0,8)", "1:nose_box([0.5,0.75])"}},
        {"directions without the nose position: inactive", face({"nose_right_gesture"}, 0.75, 0.5), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        NoseDirectionTrackingEventNoseBox event(context_with(body_face_config(), clock));
        Log expected = c.expected;
        // Each row has one frame, so removal is frame 2. The call is expected even in the row
        // where the event was never active.
        expected.push_back("2:remove_nose_box");
        EXPECT_EQ(drive(event, clock, {"move", "nose_box", "remove_nose_box"}, kFace, {c.frame}, true), expected);
    }
}

TEST(NoseDirectionTrackingEventNoseBox, ReadsTheCentreEveryFrame) {
    FakeClock clock;
    auto config = std::make_shared<Value>(body_face_config());
    NoseDirectionTrackingEventNoseBox event(live_context(config, clock));
    FrameDriver d(event, clock);
    d.bind({"move", "nose_box", "remove_nose_box"}).parts(kFace);
    d.add();
    const Frame right = face({"nose_position_gesture", "nose_right_gesture"}, 0.75, 0.5);
    d.frame(right);
    (*config)["events"]["nose_tracking"]["nose_box_centre_X"] = 0.5625;
    (*config)["events"]["nose_tracking"]["scaling_factor"] = 1.0;  // read once, when built
    // The new centre takes effect: (0.1875 - 0.125) * 64 = 4, logged as -4. Had the new factor of
    // 1 been read too, the move would be -0.0625.
    d.frame(right);
    EXPECT_EQ(d.log(), (Log{"1:move(-8,0)", "1:nose_box([0.75,0.5])", "2:move(-4,0)", "2:nose_box([0.75,0.5])"}));
    // The public field follows the configuration and holds the centre used in the latest frame.
    EXPECT_DOUBLE_EQ(event.nose_box_centre_X, 0.5625);
}

TEST(NoseScrollEvent, ScrollsByTheNoseHeightAfterTheHoldOff) {
    struct Case {
        const char* name;
        double change_direction;
        std::vector<Frame> frames;
        Log expected;
    };
    const Frame up_low = face({"nose_scroll_up_gesture"}, 0.5, 0.75);
    // The value is the nose's distance from height 0.5 times the direction factor: 0.25 * -2 =
    // -0.5. A value that is too small is dropped without restarting the hold-off, so in the third
    // row frame 4 scrolls at once. In the last row 0.5 * 0.1 is exactly the double 0.05, because
    // halving loses no digits, so it really tests the limit itself.
    const std::vector<Case> cases = {
        {"from the third frame on", 1, up_low * 4, {"3:scroll(0.25)", "4:scroll(0.25)"}},
        {"the direction factor scales and turns", -2, up_low * 3, {"3:scroll(-0.5)"}},
        {"below 0.05 dropped, frame by frame", 1,
         face({"nose_scroll_down_gesture"}, 0.5, 0.53) * 3 + face({"nose_scroll_down_gesture"}, 0.5, 0.25) * 1,
         {"4:scroll(-0.25)"}},
        {"exactly 0.05 passed on", 0.1, face({"nose_scroll_up_gesture"}, 0.5, 1.0) * 3, {"3:scroll(0.05)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Value config = body_face_config();
        config["events"]["nose_scroll"]["change_direction"] = c.change_direction;
        NoseScrollEvent event(context_with(config, clock));
        EXPECT_EQ(drive(event, clock, {"scroll"}, kFace, c.frames, true), c.expected);
    }
}

TEST(NoseZoomEvent, ZoomsBySidewaysOffsetOfTheActiveGesture) {
    const Frame in_right = face({"nose_zoom_in_gesture"}, 0.75);
    const Frame out_left = face({"nose_zoom_out_gesture"}, 0.375);
    const Frame both_left = face({"nose_zoom_in_gesture", "nose_zoom_out_gesture"}, 0.375);
    struct Case {
        const char* name;
        int frames_for_switch;
        std::vector<Frame> frames;
        Log expected;
    };
    // The value is x minus 0.5. When both gestures are active the zoom-in one leads, and each
    // keeps its own frame count. In the fifth row zoom-in joins in frame 4 with a count of 1, so
    // calls pause until 5. In the last row zoom-out has been counting since frame 4 behind
    // zoom-in, so after taking over in 5 it reaches three in 6.
    const std::vector<Case> cases = {
        {"a hold-off of 0 counts as 2", 0, out_left * 2, {"2:zoom(-0.125)"}},
        {"a hold-off of 1 counts as 2", 1, out_left * 2, {"2:zoom(-0.125)"}},
        {"the sign follows the nose, not the gesture", 2, in_right * 2, {"2:zoom(0.25)"}},
        {"the centre gives no call", 2, face({"nose_zoom_in_gesture"}) * 3, {}},
        {"the first gesture joining restarts the hold-off on its own count", 2, out_left * 3 + both_left * 2,
         {"2:zoom(-0.125)", "3:zoom(-0.125)", "5:zoom(-0.125)"}},
        {"the first ending hands over to the second's count", 3,
         face({"nose_zoom_in_gesture"}, 0.375) * 3 + both_left * 1 + out_left * 3,
         {"3:zoom(-0.125)", "4:zoom(-0.125)", "6:zoom(-0.125)", "7:zoom(-0.125)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Value config = body_face_config();
        // The first two rows set this to 0 and 1 and still expect their first call in frame 2, so
        // small values are raised to 2, not refused as a trigger_count of 0 is.
        config["events"]["zoom"]["frames_for_switch"] = c.frames_for_switch;
        NoseZoomEvent event(context_with(config, clock));
        EXPECT_EQ(drive(event, clock, {"zoom"}, kFace, c.frames, true), c.expected);
    }
}

}  // namespace
}  // namespace velquin::testing
