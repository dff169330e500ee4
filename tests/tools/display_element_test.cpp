/*
 * Checks the overlays that are drawn onto a video frame, by pushing values into an element,
 * drawing it and reading pixels back. Values go in as a JSON object through update(), which checks
 * the names and keeps state; update_display() later paints that state onto the image it is given.
 * Since painting adds to what is already there, most checks draw on a new grey frame and compare
 * single pixels, the bounding box of a colour, or the whole frame with an untouched one. What a
 * null or absent value does differs by element: some clear their drawing, others keep the last
 * value, and several tests pin that difference.
 */
#include "tools/display_element.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "draw_helpers.hpp"

namespace velquin {
namespace {

using test::at;
using test::bgr;
using test::box_of;
using test::grey_frame;

// Channels are in blue, green, red order, as OpenCV stores them, so bgr(255, 0, 0) is blue. Grey
// 128 is the background: a pixel that still has it was not painted.
const cv::Vec3b kBlue = bgr(255, 0, 0), kGreen = bgr(0, 255, 0), kRed = bgr(0, 0, 255), kBlack = bgr(0, 0, 0),
                kWhite = bgr(255, 255, 255), kGreyPx = bgr(128, 128, 128);

// Runs fn and returns the parts of the TypeError it throws. If nothing is thrown it records a
// failure and returns an empty list, so the caller's comparison fails too; other exceptions pass
// through.
template <class Fn>
std::vector<std::string> type_error_parts(Fn fn) {
    try {
        fn();
    } catch (const TypeError& e) {
        return e.parts();
    }
    ADD_FAILURE() << "no TypeError";
    return {};
}

// Text drawn with its origin (bottom-left of the baseline) at `origin`.
void expect_text_at(const cv::Mat& image, cv::Vec3b colour, cv::Point origin, cv::Rect within = {}) {
    cv::Rect box = box_of(image, colour, within, 60);
    // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
    ASSERT_GT(box.area(), 0) << "no text drawn";
    EXPECT_NEAR(box.x, origin.x, 2) << "left edge of the text";
    // The bottom of a cv::Rect is exclusive, hence the -1 to get the last painted row. That row is
    // the baseline only for text whose letters do not reach below it.
    EXPECT_NEAR(box.br().y - 1, origin.y, 2) << "baseline of the text";
}

TEST(DisplayElementTest, BaseRaisesNotImplementedAndHoldsTheColourTable) {
    DisplayElement base;
    cv::Mat image = grey_frame();
    EXPECT_THROW(base.update(Value::object()), NotImplementedError);
    EXPECT_THROW(base.update_display(image), NotImplementedError);
    EXPECT_EQ(base._font, cv::FONT_HERSHEY_SIMPLEX);
    // The whole map is compared, so adding a colour to the table fails here as much as changing
    // one.
    std::map<std::string, cv::Scalar> colours = {{"red", {0, 0, 255}},     {"blue", {255, 0, 0}},
                                                 {"green", {0, 255, 0}},   {"orange", {0, 165, 255}},
                                                 {"black", {0, 0, 0}},     {"white", {255, 255, 255}}};
    EXPECT_EQ(base._colour_dict, colours);
}

TEST(DisplayElementTest, RequiredAndUndeclaredValueNamesAreArgumentErrors) {
    ExerciseDisplayElement exercise;
    // This accepted push sets the state that the two refused pushes below must leave alone.
    exercise.update({{"exericses_repeats_dict", {{"squat", 2}}}});
    EXPECT_EQ(type_error_parts([&] { exercise.update(Value::object()); }),
              (std::vector<std::string>{"ExerciseDisplayElement.update()", "is missing the required value:",
                                        "exericses_repeats_dict"}));
    // The required value is present here, so the extra name is the only thing wrong with the push.
    EXPECT_EQ(type_error_parts([&] {
                  exercise.update({{"exericses_repeats_dict", Value::object()}, {"colour", "red"}});
              }),
              (std::vector<std::string>{"ExerciseDisplayElement.update()", "got an unexpected value name:", "colour"}));
    // The second refused push carried an empty map. Had it been stored before the names were
    // checked, squat would be gone.
    EXPECT_EQ(exercise._exercise_repeats_dict, (Value{{"squat", 2}})) << "a rejected push changes nothing";

    // Every overlay with required values rejects an empty push.
    auto config = test::overlay_config();
    // The area of interest, face box and eye gaze elements are left out because they accept an
    // empty push and then draw nothing, as their own tests show.
    for (const char* type : {"NoseBoxElement", "InAirKeyboardElement", "ActiveModeNameElement",
                             "TranscribeModeElement", "ExerciseDisplayElement", "ExtremityCirclesElement"}) {
        SCOPED_TRACE(type);
        auto element = make_display_element(type, {{"height", 480}, {"width", 640}}, config);
        EXPECT_THROW(element->update(Value::object()), TypeError);
    }
    EXPECT_THROW(make_display_element("NoSuchElement", Value::object(), config), RuntimeError);
}

// ---- area of interest ----

TEST(AreaOfInterestElementTest, CornersFollowTheSpacingAndTheDominantHand) {
    struct Case {
        std::string hand;
        double ws, hs;
        cv::Point start, end;
    };
    // The spacings are the rectangle's width and height as fractions of 640 and 480, around a
    // fixed centre: (170, 140) for "Left" and (470, 140) otherwise. For 0.4 and 0.6 the size is
    // 256 by 288, so x runs from 170 - 128 = 42 to 298 and y from 140 - 144 = -4 to 284. Corners
    // are not clamped to the frame, and lowercase "left" gets the right-hand centre.
    std::vector<Case> cases = {
        {"Left", 0.5, 0.5, {10, 20}, {330, 260}},     {"Right", 0.5, 0.5, {310, 20}, {630, 260}},
        {"Left", 0.4, 0.6, {42, -4}, {298, 284}},     {"Left", 0, 0, {170, 140}, {170, 140}},
        {"Right", 0, 0, {470, 140}, {470, 140}},      {"Left", 1, 1, {-150, -100}, {490, 380}},
        {"Right", 1, 1, {150, -100}, {790, 380}},     {"left", 0.5, 0.5, {310, 20}, {630, 260}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hand + " " + std::to_string(c.ws) + " " + std::to_string(c.hs));
        AreaOfInterestElement aoi(480, 640, test::overlay_config(c.hand));
        aoi.update({{"width_spacing", c.ws}, {"height_spacing", c.hs}});
        // The corners are unset until spacings have been pushed, so they are checked before being
        // dereferenced.
        ASSERT_TRUE(aoi._aoi_start && aoi._aoi_end);
        EXPECT_EQ(*aoi._aoi_start, c.start);
        EXPECT_EQ(*aoi._aoi_end, c.end);
        cv::Mat image = grey_frame();
        aoi.update_display(image);  // clipped corners draw without failing
    }
}

TEST(AreaOfInterestElementTest, DrawsAThinBlueOutlineUntilBlanked) {
    AreaOfInterestElement aoi(480, 640, test::overlay_config("Left"));
    cv::Mat image = grey_frame();
    aoi.update(Value::object());
    aoi.update_display(image);
    EXPECT_TRUE(test::unchanged(image)) << "an empty first push draws nothing";

    aoi.update({{"width_spacing", 0.5}, {"height_spacing", 0.5}});
    aoi.update_display(image);
    // The four corners plus the middle of the top edge, which shows that the sides are drawn and
    // not just the corners.
    for (cv::Point p : {cv::Point(10, 20), cv::Point(330, 20), cv::Point(10, 260), cv::Point(330, 260),
                        cv::Point(170, 20)})
        EXPECT_EQ(at(image, p.x, p.y), kBlue) << p;
    EXPECT_EQ(at(image, 11, 21), kGreyPx) << "thickness 1, not filled";
    EXPECT_EQ(at(image, 9, 20), kGreyPx);

    // Only one spacing: a runtime error, the rectangle stays where it was.
    EXPECT_THROW(aoi.update({{"width_spacing", 0.2}}), RuntimeError);
    EXPECT_EQ(*aoi._aoi_start, cv::Point(10, 20));

    // Both ways of blanking are tried, leaving the names out and sending nulls. The rectangle is
    // set again before each one, so the blank push has something to clear.
    for (Value blank : {Value::object(), Value{{"width_spacing", nullptr}, {"height_spacing", nullptr}}}) {
        aoi.update({{"width_spacing", 0.5}, {"height_spacing", 0.5}});
        aoi.update(blank);
        cv::Mat fresh = grey_frame();
        aoi.update_display(fresh);
        EXPECT_TRUE(test::unchanged(fresh)) << blank.dump();
    }
    // The settings are read in the constructor, so a missing one shows up when the element is made
    // and not at the first draw.
    EXPECT_THROW(AreaOfInterestElement(480, 640, document_config_reader(Value::object())), KeyError);
}

// ---- in-air keyboard ----

Value key(int x, int y, int w, int h, Value bg = {0, 0, 200}, const char* label = "A") {
    // Builds one button entry in the form the keyboard takes. The default fill of (0, 0, 200) is a
    // darker red than kRed, so a key drawn in its own colour cannot be mistaken for pure red.
    return {{"text", label}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"font_size", 1.0},
            {"bg_colour", bg}, {"action", nullptr}};
}

TEST(InAirKeyboardElementTest, KeyFillAndLabelFollowHoverAndClick) {
    struct Case {
        const char* name;
        Value hovered, clicked;
        cv::Vec3b fill, label;
    };
    // A click counts only while the key is also hovered: clicked alone keeps the key's own colour,
    // hovered alone turns it white with a black label, and both together turn it green. Ids that
    // match no key, even null, are ignored.
    std::vector<Case> cases = {
        {"plain", Value::array(), Value::array(), bgr(0, 0, 200), kWhite},
        {"clicked, not hovered", Value::array(), {"k"}, bgr(0, 0, 200), kWhite},
        {"hovered", {"k"}, Value::array(), kWhite, kBlack},
        {"hovered and clicked", {"k"}, {"k"}, kGreen, kWhite},
        {"ids not among the keys", {"other", nullptr}, {"other"}, bgr(0, 0, 200), kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Full opacity, so the fill reaches the frame unblended and can be compared exactly.
        InAirKeyboardElement keyboard(test::overlay_config("Left", 1.0));
        keyboard.update({{"buttons", {{"k", key(100, 200, 60, 50)}}}, {"hovered_keys", c.hovered},
                         {"clicked_keys", c.clicked}});
        cv::Mat image = grey_frame();
        keyboard.update_display(image);
        EXPECT_EQ(at(image, 100, 200), c.fill);
        // The far corner, 100 + 60 and 200 + 50, is painted too, so a 60 by 50 key covers 61 by 51
        // pixels. That is why the text search below uses that size.
        EXPECT_EQ(at(image, 160, 250), c.fill);
        EXPECT_EQ(at(image, 161, 251), kGreyPx);
        EXPECT_EQ(at(image, 99, 199), kGreyPx);
        expect_text_at(image, c.label, {106, 230}, cv::Rect(100, 200, 61, 51));
    }
}

TEST(InAirKeyboardElementTest, LabelOffsetsAndTransparency) {
    InAirKeyboardElement keyboard(test::overlay_config("Left", 1.0));
    keyboard.update({{"buttons", {{"a", key(0, 0, 45, 45)}}}, {"hovered_keys", Value::array()},
                     {"clicked_keys", Value::array()}});
    cv::Mat image = grey_frame();
    keyboard.update_display(image);
    // The expected origins fit a tenth of the key's width and six tenths of its height: 4.5 cut to
    // 4 and 27 for this 45 by 45 key, and 6 and 30 for the 60 by 50 key of the test before.
    expect_text_at(image, kWhite, {4, 27}, cv::Rect(0, 0, 46, 46));

    InAirKeyboardElement invisible(test::overlay_config("Left", 0.0));
    InAirKeyboardElement half(test::overlay_config("Left", 0.5));
    for (auto* k : {&invisible, &half})
        k->update({{"buttons", {{"a", key(100, 200, 60, 50)}}}, {"hovered_keys", Value::array()},
                   {"clicked_keys", Value::array()}});
    cv::Mat unchanged = grey_frame();
    invisible.update_display(unchanged);
    EXPECT_TRUE(test::unchanged(unchanged));
    cv::Mat blended = grey_frame();
    half.update_display(blended);
    // Half of the grey plus half of the fill: 64 + 0 for blue and green, 64 + 100 = 164 for red.
    EXPECT_EQ(at(blended, 101, 201), bgr(64, 64, 164));
    EXPECT_EQ(at(blended, 300, 300), kGreyPx);
}

TEST(InAirKeyboardElementTest, ClearedOrRejectedPushes) {
    InAirKeyboardElement keyboard(test::overlay_config());
    Value buttons = {{"a", key(100, 200, 60, 50)}};
    keyboard.update({{"buttons", buttons}, {"hovered_keys", Value::array()}, {"clicked_keys", Value::array()}});
    // The clicked_keys value is missing, so the push is refused as a whole and its empty buttons
    // map must not replace the old one.
    EXPECT_THROW(keyboard.update({{"buttons", Value::object()}, {"hovered_keys", Value::array()}}), TypeError);
    EXPECT_EQ(keyboard.buttons, buttons);

    // The hovered and clicked ids now point at a key that no longer exists, which must not fail or
    // leave anything drawn.
    keyboard.update({{"buttons", Value::object()}, {"hovered_keys", {"a"}}, {"clicked_keys", {"a"}}});
    cv::Mat image = grey_frame();
    keyboard.update_display(image);
    EXPECT_TRUE(test::unchanged(image)) << "no buttons, nothing drawn";
    EXPECT_THROW(InAirKeyboardElement(document_config_reader(Value::object())), KeyError);
}

// ---- nose box ----

TEST(NoseBoxElementTest, BoxLineAndDotAtTheWorkedPositions) {
    NoseBoxElement nose(480, 640);
    // Positions are fractions of the frame, and the size is the distance from the centre to each
    // side. The centre is (320, 240) and the reach is 0.1 * 640 = 64 across and 0.1 * 480 = 48
    // down, giving (256, 192) to (384, 288). The nose lands at (384, 216).
    nose.update({{"nose_box_size", 0.1}, {"nose_point", {0.6, 0.45}}, {"nose_box_centre", {0.5, 0.5}}});
    cv::Mat image = grey_frame();
    nose.update_display(image);
    EXPECT_EQ(*nose._nose_box_start, cv::Point(256, 192));
    EXPECT_EQ(*nose._nose_box_end, cv::Point(384, 288));
    EXPECT_EQ(at(image, 256, 192), kBlue);
    EXPECT_EQ(at(image, 384, 288), kBlue);
    EXPECT_EQ(at(image, 257, 193), kBlue) << "thickness 2";
    EXPECT_EQ(at(image, 320, 240), kGreen) << "line starts at the box centre";
    // This point is also on the right side of the box and at the end of the green line, so red
    // here means the dot is painted last.
    EXPECT_EQ(at(image, 384, 216), kRed);
    EXPECT_EQ(at(image, 388, 216), kRed) << "radius 5";
    EXPECT_EQ(at(image, 390, 216), kGreyPx);

    struct Case {
        double size, cx, cy;
        cv::Point start, end;
    };
    // The first case gives 320 - 96 = 224 and 192 - 72 = 120. In the second the centre is at x =
    // 32, so the left side falls at 32 - 64 = -32 and is kept unclamped.
    for (const Case& c : {Case{0.15, 0.5, 0.4, {224, 120}, {416, 264}}, Case{0.1, 0.05, 0.5, {-32, 192}, {96, 288}}}) {
        NoseBoxElement other(480, 640);
        other.update({{"nose_box_size", c.size}, {"nose_point", nullptr}, {"nose_box_centre", {c.cx, c.cy}}});
        cv::Mat frame = grey_frame();
        other.update_display(frame);
        EXPECT_EQ(*other._nose_box_start, c.start);
        EXPECT_EQ(*other._nose_box_end, c.end);
        EXPECT_EQ(test::count_of(frame, kGreen) + test::count_of(frame, kRed), 0) << "no nose point yet";
    }
}

TEST(NoseBoxElementTest, BlankingKeepsTheNosePoint) {
    NoseBoxElement nose(480, 640);
    nose.update({{"nose_box_size", 0.1}, {"nose_point", {0.6, 0.45}}, {"nose_box_centre", {0.5, 0.5}}});
    // A null centre hides the whole drawing, while the null nose point does not erase the one
    // stored before.
    nose.update({{"nose_box_size", nullptr}, {"nose_point", nullptr}, {"nose_box_centre", nullptr}});
    cv::Mat blank = grey_frame();
    nose.update_display(blank);
    EXPECT_TRUE(test::unchanged(blank));

    nose.update({{"nose_box_size", 0.1}, {"nose_point", nullptr}, {"nose_box_centre", {0.5, 0.5}}});
    cv::Mat again = grey_frame();
    nose.update_display(again);
    EXPECT_EQ(at(again, 384, 216), kRed) << "the last nose point comes back";

    // The nose_point name has to be in the push even though its value may be null; leaving it out
    // is an argument error.
    EXPECT_THROW(nose.update({{"nose_box_size", 0.1}, {"nose_box_centre", nullptr}}), TypeError);
    // The push itself is accepted, and the missing size is only noticed when the box has to be
    // drawn.
    nose.update({{"nose_box_size", nullptr}, {"nose_point", nullptr}, {"nose_box_centre", {0.5, 0.5}}});
    EXPECT_THROW(nose.update_display(again), RuntimeError) << "a centre without a size";
}

// ---- mode name and dictation ----

TEST(TextOverlayTest, ModeNameKeepsItsTextOnNoValue) {
    ActiveModeNameElement mode;
    cv::Mat before = grey_frame();
    mode.update({{"name", nullptr}});
    mode.update_display(before);
    EXPECT_TRUE(test::unchanged(before)) << "nothing before a name";

    mode.update({{"name", "mouse_mode"}});
    // A null name means no news, so the text from the push before stays on screen.
    mode.update({{"name", nullptr}});
    cv::Mat image = grey_frame();
    mode.update_display(image);
    expect_text_at(image, kBlack, {10, 30});
    EXPECT_EQ(mode._active_mode_text, "mouse_mode");

    // Unlike null, an empty text does replace the stored name, and so it clears the line.
    mode.update({{"name", ""}});
    cv::Mat empty = grey_frame();
    mode.update_display(empty);
    EXPECT_TRUE(test::unchanged(empty));
}

TEST(TextOverlayTest, TranscribeNoticeFollowsTheFlag) {
    TranscribeModeElement transcribe;
    transcribe.update({{"transcribing", true}});
    cv::Mat on = grey_frame();
    transcribe.update_display(on);
    expect_text_at(on, kRed, {10, 440});
    // The box bottom is exclusive, so a value below 442 puts the last pure red row at 440 or
    // higher up. This is tighter than the tolerance of 2 used above.
    EXPECT_LT(box_of(on, kRed).br().y, 442) << "baseline 40 pixels above the bottom of a 480-row frame";

    transcribe.update({{"transcribing", false}});
    cv::Mat off = grey_frame();
    transcribe.update_display(off);
    EXPECT_TRUE(test::unchanged(off));

    // Why speech cannot be had shows in the same line while dictation is off, until the next push.
    transcribe.update({{"transcribing", false}, {"unavailable", "no audio input device found"}});
    cv::Mat reason = grey_frame();
    transcribe.update_display(reason);
    expect_text_at(reason, kRed, {10, 440});
    EXPECT_GT(box_of(reason, kRed, {}, 60).width, box_of(on, kRed, {}, 60).width) << "the reason follows its label";
    // The unavailable value is optional and is not remembered: a push without it drops the earlier
    // reason.
    transcribe.update({{"transcribing", false}});
    cv::Mat cleared = grey_frame();
    transcribe.update_display(cleared);
    EXPECT_TRUE(test::unchanged(cleared));
}

// ---- exercises and extremity targets ----

TEST(ExerciseDisplayElementTest, OneBlueLinePerExerciseThirtyPixelsApart) {
    ExerciseDisplayElement exercise;
    exercise.update({{"exericses_repeats_dict", {{"walk", 3}, {"sit", 0}}}});
    cv::Mat image = grey_frame();
    exercise.update_display(image);
    // The search is limited to rows 35 to 59, and to rows 65 to 89 for the next line, so each
    // baseline is measured without the other line widening the box.
    expect_text_at(image, kBlue, {10, 55}, cv::Rect(0, 35, 640, 25));
    expect_text_at(image, kBlue, {10, 85}, cv::Rect(0, 65, 640, 25));

    // A push replaces the whole map and does not merge into it: walk disappears and sit takes the
    // first line. The search below covers the full frame, so a leftover second line would move the
    // bottom and fail.
    exercise.update({{"exericses_repeats_dict", {{"sit", 1}}}});
    cv::Mat one = grey_frame();
    exercise.update_display(one);
    expect_text_at(one, kBlue, {10, 55});

    exercise.update({{"exericses_repeats_dict", Value::object()}});
    cv::Mat none = grey_frame();
    exercise.update_display(none);
    EXPECT_TRUE(test::unchanged(none));
}

TEST(ExtremityCirclesElementTest, DiscColourFollowsActivationWithTheCountCentred) {
    for (bool activated : {false, true}) {
        ExtremityCirclesElement circles;
        // Each entry is a list of the centre point, the activated flag and the count to write.
        circles.update({{"extremity_circles_dict", {{"left_hand", {{100, 200}, activated, 12}}}}});
        cv::Mat image = grey_frame();
        circles.update_display(image);
        cv::Vec3b fill = activated ? kGreen : kRed;
        // 29 pixels from the centre is just inside the radius of 30 and well clear of the count in
        // the middle; 32 is just outside.
        EXPECT_EQ(at(image, 100 + 29, 200), fill);
        EXPECT_EQ(at(image, 100, 200 - 29), fill);
        EXPECT_EQ(at(image, 100 + 32, 200), kGreyPx) << "radius 30";
        cv::Rect count = box_of(image, kBlack);
        ASSERT_GT(count.area(), 0);
        EXPECT_NEAR(count.x + count.width / 2.0, 100, 3) << "count centred";
        EXPECT_NEAR(count.y + count.height / 2.0, 200, 3);
    }

    ExtremityCirclesElement circles;
    // Both discs share one centre and differ in colour, so red showing anywhere would mean that
    // the activated disc had not fully covered the other.
    circles.update({{"extremity_circles_dict", {{"a", {{100, 200}, false, 0}}, {"b", {{100, 200}, true, 0}}}}});
    cv::Mat image = grey_frame();
    circles.update_display(image);
    EXPECT_EQ(test::count_of(image, kRed), 0) << "the later disc covers the earlier one";

    circles.update({{"extremity_circles_dict", {{"a", {{-10, 5}, false, 1}}}}});
    circles.update_display(image);  // clipped at the edge, no failure
    // update() does not look inside the entries, so a malformed point is accepted here and fails
    // at drawing time.
    circles.update({{"extremity_circles_dict", {{"a", {"not a point", false, 1}}}}});
    EXPECT_THROW(circles.update_display(image), RuntimeError);
}

// ---- face overlays ----

TEST(FaceOverlayTest, FaceBoxDrawsOnlyWithBothCorners) {
    FaceBoxElement box;
    // Fractions are dropped, not rounded: the corner (100.9, 80.2) is expected at (100, 80).
    box.update({{"tl", {100.9, 80.2}}, {"br", {220, 230}}});
    cv::Mat image = grey_frame();
    box.update_display(image);
    for (cv::Point p : {cv::Point(100, 80), cv::Point(220, 230), cv::Point(101, 81)}) EXPECT_EQ(at(image, p.x, p.y), kGreen) << p;
    // Three pixels in from the corner is still grey, so the box is an outline and not filled.
    EXPECT_EQ(at(image, 103, 83), kGreyPx);

    // The full push above is not remembered. With one corner, or none, the missing corner is not
    // filled in from before, and nothing is drawn.
    for (Value push : {Value{{"tl", {100, 80}}}, Value::object()}) {
        box.update(push);
        cv::Mat blank = grey_frame();
        box.update_display(blank);
        EXPECT_TRUE(test::unchanged(blank)) << push.dump();
    }
}

TEST(FaceOverlayTest, HeadPoseAxesAndAngleText) {
    struct Case {
        double yaw;
        cv::Point red_end, green_end, blue_end;
    };
    // The head box from (100, 100) to (200, 300) has its centre at (150, 200), where the axes
    // start, each 40 pixels long when seen side on. At yaw 0 red points right and blue has no
    // visible length; at yaw 90 they swap, while green points up in both.
    for (const Case& c : {Case{0.0, {190, 200}, {150, 160}, {150, 200}}, Case{90.0, {150, 200}, {150, 160}, {190, 200}}}) {
        SCOPED_TRACE(c.yaw);
        HeadPosElement head;
        head.update({{"headInfo", {c.yaw, 0.0, 0.0}}, {"headTl", {100, 100}}, {"headBr", {200, 300}}});
        cv::Mat image = grey_frame();
        head.update_display(image);
        // Gives the point four fifths of the way from the centre to an axis end, (182, 200) for an
        // end at (190, 200), to show that a line leads there and not just a dot.
        auto towards = [](cv::Point end) { return cv::Point((150 + 4 * end.x) / 5, (200 + 4 * end.y) / 5); };
        // With no length the red axis ends on the centre, where the other axes start as well, so
        // its colour cannot be tested there.
        if (c.red_end != cv::Point(150, 200)) {
            EXPECT_EQ(at(image, c.red_end.x, c.red_end.y), bgr(0, 0, 255));
            EXPECT_EQ(at(image, towards(c.red_end).x, towards(c.red_end).y), bgr(0, 0, 255));
        }
        EXPECT_EQ(at(image, c.green_end.x, c.green_end.y), kGreen);
        // When the blue axis has no length, its box must lie within the 9 by 9 square around the
        // centre: intersecting it with the square has to give the box back unchanged.
        if (c.blue_end != cv::Point(150, 200)) EXPECT_EQ(at(image, c.blue_end.x, c.blue_end.y), kBlue);
        else EXPECT_TRUE((box_of(image, kBlue) & cv::Rect(146, 196, 9, 9)) == box_of(image, kBlue))
            << "a zero-length blue axis is a dot on the centre";
        EXPECT_EQ(at(image, 192, 200), kGreyPx);
        cv::Rect text = box_of(image, kWhite, cv::Rect(0, 0, 200, 80), 60);
        ASSERT_GT(text.area(), 0);
        EXPECT_LE(text.x, 10);
        EXPECT_LE(text.y, 4);
        EXPECT_GT(test::count_of(image(cv::Rect(0, 0, 200, 80)), kBlack), 0) << "black outline";
    }

    HeadPosElement head;
    head.update({{"headInfo", {0.0, 0.0, 0.0}}, {"headTl", {100, 100}}});
    cv::Mat blank = grey_frame();
    head.update_display(blank);
    EXPECT_TRUE(test::unchanged(blank));
}

TEST(FaceOverlayTest, HeadPoseAnglesAreWrittenInTheirShortestForm) {
    struct Case {
        Value angles;
        std::string text;
    };
    // Whole-valued floats keep their ".0", an integer such as 2 is written without one, and very
    // small values use an exponent.
    std::vector<Case> cases = {
        {{-3.0, 12.5, 0.1}, "yaw: -3.0 \r\n pitch: 12.5 \r\n roll: 0.1 \r\n"},
        {{1e-05, 100000.0, 2}, "yaw: 1e-05 \r\n pitch: 100000.0 \r\n roll: 2 \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HeadPosElement head;
        head.update({{"headInfo", c.angles}, {"headTl", {400, 300}}, {"headBr", {500, 400}}});
        cv::Mat drawn = grey_frame();
        head.update_display(drawn);
        cv::Mat expected = grey_frame();
        // The expected picture is made with the element's own draw_text, so the comparison is
        // about the wording of the angles and not about fonts or placement.
        head.draw_text(expected, c.text, cv::Point2d(0, 0));
        // The head box is placed far to the lower right, so the axes stay out of the compared area
        // and only the text counts.
        cv::Rect text_area(0, 0, 300, 100);
        EXPECT_EQ(cv::norm(drawn(text_area), expected(text_area), cv::NORM_INF), 0);
        // Guards the comparison above, which would also pass if neither frame had text.
        EXPECT_FALSE(test::unchanged(expected(text_area)));
    }
}

TEST(FaceOverlayTest, DrawTextStacksLinesByTheirMeasuredHeight) {
    HeadPosElement head;
    cv::Mat image(200, 300, CV_8UC3, test::kGrey);
    DrawTextOptions no_outline;
    no_outline.outline_color.reset();
    // Mixes \r\n and \n endings. The letter H does not reach below the baseline, so the bottom of
    // each box is the baseline itself.
    head.draw_text(image, "HH\r\nHH\n", cv::Point2d(10, 20), no_outline);
    int baseline = 0;
    // Measured with scale 0.5 and thickness 1, which must agree with what draw_text uses when the
    // options do not set them.
    int h = cv::getTextSize("HH", cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline).height;
    cv::Rect first = box_of(image, kWhite, cv::Rect(0, 0, 300, 20 + h + 2), 60);
    cv::Rect second = box_of(image, kWhite, cv::Rect(0, 20 + h + 2, 300, 100), 60);
    ASSERT_GT(first.area(), 0);
    ASSERT_GT(second.area(), 0);
    // The first baseline is at 20 + h and the next one and a half heights lower. If h were 10 they
    // would be at 30 and 45, a step of 15.
    EXPECT_NEAR(second.br().y - first.br().y, static_cast<int>(20 + h * 2.5) - (20 + h), 1);
    EXPECT_EQ(test::count_of(image, kBlack), 0) << "no outline asked for";
    cv::Mat empty(50, 50, CV_8UC3, test::kGrey);
    head.draw_text(empty, "", cv::Point2d(0, 0));
    EXPECT_TRUE(test::unchanged(empty));
}

TEST(FaceOverlayTest, LandmarkDotsAndGazeArrows) {
    FaceLandMarkElement landmarks;
    // Landmarks are fractions of the head box, not of the frame: 100 + 0.5 * 100 = 150 across and
    // 100 + 0.25 * 200 = 150 down.
    landmarks.update({{"landmarks", {{0.5, 0.25}}}, {"headTl", {100, 100}}, {"headBr", {200, 300}}});
    cv::Mat image = grey_frame();
    landmarks.update_display(image);
    const cv::Vec3b cyan = bgr(255, 255, 0);
    EXPECT_EQ(at(image, 150, 150), cyan);
    cv::Rect dot = box_of(image, cyan);
    // A dot centred on pixel 150 spans an odd number of pixels, so the middle of its box is at
    // 150.5.
    EXPECT_NEAR(dot.x + dot.width / 2.0, 150.5, 1);
    EXPECT_NEAR(dot.y + dot.height / 2.0, 150.5, 1);
    landmarks.update({{"headTl", {100, 100}}, {"headBr", {200, 300}}});
    cv::Mat none = grey_frame();
    landmarks.update_display(none);
    EXPECT_TRUE(test::unchanged(none)) << "no landmarks";

    EyeGazeElement gaze;
    Value lms = {{0.2, 0.4}, {0.4, 0.4}, {0.6, 0.4}, {0.8, 0.4}};
    // In pixels the four landmarks lie at x = 120, 140, 160 and 180, all at y = 180. Each arrow
    // starts midway between a pair, at 130 and 170, and a gaze of (0.5, 0.5) leads right and up,
    // because the positive vertical part is taken against the downward rows.
    gaze.update({{"headTl", {100, 100}}, {"headBr", {200, 300}}, {"landmarks", lms}, {"gaze", {0.5, 0.5}}});
    cv::Mat arrows = grey_frame();
    gaze.update_display(arrows);
    for (cv::Point p : {cv::Point(130, 180), cv::Point(140, 170), cv::Point(150, 160), cv::Point(170, 180),
                        cv::Point(180, 170), cv::Point(190, 160)})
        EXPECT_EQ(at(arrows, p.x, p.y), kGreen) << p;
    // This point is straight above the first arrow's start, so grey here confirms that the arrow
    // slants.
    EXPECT_EQ(at(arrows, 130, 160), kGreyPx);

    // An empty push is accepted and clears the arrows; the earlier landmarks and gaze are not
    // kept.
    gaze.update(Value::object());
    cv::Mat blank = grey_frame();
    gaze.update_display(blank);
    EXPECT_TRUE(test::unchanged(blank));
}

}  // namespace
}  // namespace velquin
