/*
 * Checks how fractions of a monitor's work area become desktop coordinates, and how the tracker
 * moves from one monitor to the next. Layouts come from the recording platform, which has to be in
 * place before a MonitorTracker is built, since the constructor already fails on a desktop without
 * monitors.
 */
#include "gesture_event_handlers/monitor_tracker.hpp"

#include "core/errors.hpp"
#include "handler_test_support.hpp"

namespace velquin {
namespace {

using platform::RECT;

class MonitorTrackerTest : public testing::HandlerTest {};

TEST_F(MonitorTrackerTest, ConvertsFractionsOfTheCurrentWorkArea) {
    MonitorTracker tracker;  // the recording desktop: one monitor, work area (0, 0, 1920, 1040)
    EXPECT_EQ(tracker.get_monitor_size(), (std::array<int, 2>{1920, 1040}));
    EXPECT_NEAR(tracker.get_screen_ratio(), 1920.0 / 1040.0, 1e-12);
    EXPECT_EQ(tracker.convert_xy(0.5, 0.5), (std::pair<double, double>{960.0, 520.0}));
    EXPECT_EQ(tracker.convert_xy(1, 1), (std::pair<double, double>{1920.0, 1040.0}));
    // No clamping: a fraction outside 0..1 leaves the work area on the same line.
    EXPECT_EQ(tracker.convert_xy(-0.1, 0), (std::pair<double, double>{-192.0, 0.0}));
    EXPECT_EQ(tracker.convert_xy(0.25, 0.125).first, 480.0);  // fractional, not cut
    tracker.change_monitor();  // one monitor: stays where it is
    EXPECT_EQ(tracker.convert_xy(0.5, 0.5), (std::pair<double, double>{960.0, 520.0}));
}

TEST_F(MonitorTrackerTest, ChangeMonitorCyclesInEnumerationOrder) {
    platform::RecordingOptions o;
    o.work_areas = {RECT{0, 0, 1920, 1040}, RECT{-1280, 0, 0, 1024}, RECT{1920, -200, 3200, 824}};
    use_platform(o);
    MonitorTracker tracker;
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 4; ++i) {
        tracker.change_monitor();
        corners.push_back(tracker.convert_xy(0, 0));
    }
    // The tracker starts on index 0, so the first change lands on index 1. The third wraps back to
    // 0 and the fourth reaches 1 again. Fraction (0, 0) gives each work area's top-left corner,
    // which may be negative.
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{{-1280, 0}, {1920, -200}, {0, 0}, {-1280, 0}}));
    tracker.change_monitor();  // on index 2 now
    // The size is the difference of the edges: 3200 - 1920 = 1280 and 824 - (-200) = 1024, a ratio
    // of 1.25.
    EXPECT_EQ(tracker.get_monitor_size(), (std::array<int, 2>{1280, 1024}));
    EXPECT_DOUBLE_EQ(tracker.get_screen_ratio(), 1.25);
}

TEST_F(MonitorTrackerTest, ADesktopWithoutMonitorsIsAClearError) {
    platform::RecordingOptions o;
    o.work_areas = {};
    use_platform(o);
    EXPECT_THROW(MonitorTracker(), RuntimeError);
}

}  // namespace
}  // namespace velquin
