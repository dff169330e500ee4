/*
 * Checks how a hand position in the camera frame becomes a desktop point, and how the spacing
 * level becomes the rectangle pushed to the overlay. Each test builds the object over the
 * fixture's recording platform and view, then reads either the returned point or the list of
 * pushes. Configuration and platform changes come before the object is built, and the fixture's
 * set-up puts both back for the next test.
 */
#include "gesture_event_handlers/area_of_interest.hpp"

#include "core/errors.hpp"
#include "gesture_event_handlers/monitor_tracker.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

using platform::RECT;

class AreaOfInterestTest : public testing::HandlerTest {
protected:
    // Level 0 is the default, so construction already leaves one push in the view; std::nullopt
    // starts without a level.
    std::shared_ptr<AreaOfInterest> make(std::optional<int> spacing = 0) {
        return std::make_shared<AreaOfInterest>(view.access(), std::make_shared<MonitorTracker>(), spacing);
    }
};

TEST_F(AreaOfInterestTest, MapsTheDominantHandsQuadrantOntoTheDesktop) {
    struct Case {
        const char* hand;
        double x, y, want_x, want_y;
    };
    // Frame 640 x 480, virtual screen 1920 x 1080.
    const Case cases[] = {
        {"Left", 0.25, 0.25, 960, 540},  {"Left", 0.6, 0.1, 1920, 216},   // x clamped at the edge
        {"Left", -0.2, 0.9, 0, 1080},    {"Right", 0.75, 0.5, 960, 1080},
        {"Right", 0.25, 0, 0, 0},        {"Rihgt", 0.75, 0.25, 960, 540},  // any other value: right quadrant
    };
    // The quadrant is half the frame each way, so offsets into it count double: Left 0.25 gives
    // 0.25 * 2 * 1920 = 960, and Right 0.75 gives (0.75 - 0.5) * 2 * 1920 = 960.
    for (const auto& c : cases) {
        testing::set_config("modules/hand/dom_hand", c.hand);
        auto aoi = make();
        auto [x, y] = aoi->convert_xy(c.x, c.y);
        EXPECT_DOUBLE_EQ(x, c.want_x) << c.hand << " " << c.x;
        EXPECT_DOUBLE_EQ(y, c.want_y) << c.hand << " " << c.y;
    }
}

TEST_F(AreaOfInterestTest, SpansTheWholeVirtualDesktopFromItsOwnCorner) {
    platform::RecordingOptions o;
    // The desktop is 3200 wide and starts at -1280, so x = 0.25 lands at -1280 + 0.5 * 3200 = 320.
    o.virtual_screen = RECT{-1280, 0, 1920, 1080};
    o.work_areas = {RECT{0, 0, 1920, 1040}, RECT{-1280, 0, 0, 1024}};
    use_platform(o);
    auto aoi = make();
    EXPECT_EQ(aoi->convert_xy(0, 0), (std::pair<double, double>{-1280, 0}));
    EXPECT_EQ(aoi->convert_xy(0.5, 0.5), (std::pair<double, double>{1920, 1080}));
    EXPECT_EQ(aoi->convert_xy(0.25, 0.25), (std::pair<double, double>{320, 540}));
}

TEST_F(AreaOfInterestTest, SpacingLevelsPushTheRectangleShapedLikeTheMonitor) {
    auto aoi = make();  // level 0 at once
    aoi->update_spacing_level(1);
    aoi->update_spacing_level();
    ASSERT_EQ(view.pushes.size(), 3u);
    for (const auto& p : view.pushes) EXPECT_EQ(p.name, "area_of_interest_element");
    // The work area's height, 1040, counts here and not the screen's 1080: 1.84615 / 1.33333 =
    // 1.384615, which makes level 1 as wide as 0.6 * 1.384615 = 0.830769.
    const double ratio = (1920.0 / 1040.0) / (640.0 / 480.0);
    EXPECT_DOUBLE_EQ(view.pushes[0].values["height_spacing"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(view.pushes[0].values["width_spacing"].get<double>(), 0.5 * ratio);
    EXPECT_DOUBLE_EQ(view.pushes[1].values["height_spacing"].get<double>(), 0.6);
    EXPECT_NEAR(view.pushes[1].values["width_spacing"].get<double>(), 0.8307692, 1e-6);
    // A call without a level pushes an empty object, which takes the rectangle away.
    EXPECT_EQ(view.pushes[2].values, Value::object());
}

TEST_F(AreaOfInterestTest, NoStartingLevelShowsNothing) {
    make(std::nullopt);
    ASSERT_EQ(view.pushes.size(), 1u);
    EXPECT_EQ(view.pushes[0].values, Value::object());
}

TEST_F(AreaOfInterestTest, InvalidLevelKeepsTheSpacingAndIsReportedOnce) {
    auto aoi = make();
    aoi->update_spacing_level(1);
    // Drops the pushes of construction and level 1, so that one caused by an invalid level would
    // show.
    view.pushes.clear();
    ::testing::internal::CaptureStderr();
    aoi->update_spacing_level(-1);  // the palm height event's level below its first bound
    aoi->update_spacing_level(-1);
    aoi->update_spacing_level(3);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(view.pushes.empty());
    EXPECT_EQ(err,
              "Attempt to set AOI to an invalid spacing level: -1. Available levels are 0 - 2; the area of "
              "interest keeps its size\n"
              "Attempt to set AOI to an invalid spacing level: 3. Available levels are 0 - 2; the area of "
              "interest keeps its size\n");
    // Each invalid level is told once, also when valid levels and the other one came between.
    aoi->update_spacing_level(2);
    ::testing::internal::CaptureStderr();
    aoi->update_spacing_level(-1);
    aoi->update_spacing_level(3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The one push belongs to level 2; the two invalid calls after it added none.
    ASSERT_EQ(view.pushes.size(), 1u);
    EXPECT_DOUBLE_EQ(view.pushes[0].values["height_spacing"].get<double>(), 0.7);
}

TEST_F(AreaOfInterestTest, EmptyLevelsRefuseConstruction) {
    testing::set_config("handlers/aoi/spacing_levels", Value::array());
    try {
        make();
        FAIL() << "no error";
    } catch (const ValueError& e) {
        // As the start-up check tells it.
        EXPECT_EQ(std::string(e.what()), "config.json: handlers/aoi/spacing_levels must be a list of at least one "
                                         "number above 0 and at most 1, not []");
    }
    // The list is refused before anything reaches the view.
    EXPECT_TRUE(view.pushes.empty());
}

}  // namespace
}  // namespace velquin
