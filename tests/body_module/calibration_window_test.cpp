// The calibration in a real OpenCV window on the X display (Xvfb under the test command).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "body_fixtures.hpp"
#include "calibration_fixtures.hpp"
#include "quick_window.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace velquin {
namespace {

using namespace body_fixtures;
using namespace calibration_fixtures;

TEST(CalibrationWindow, RunsToTheEndScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: no X display for the window";
    use_test_config();
    FakeClock clock;
    CameraLog camera;
    int calls = 0;
    // The left wrist hangs in the idle stage (detection 1) and is raised for its target.
    auto body = [](int call) {
        Points p;
        if (call == 1) p.point16 = {128, 240};
        return std::optional<PoseResult>(pose_at(p));
    };
    ExtremityTriggerCalibration calibration(std::make_unique<Camera>(camera),
                                            std::make_unique<Tracker>(body, calls),
                                            std::make_shared<velquin::testing::QuickRealWindow>(clock), clock);
    calibration.set_selected_triggers({"arm_left"});
    ::testing::internal::CaptureStdout();
    calibration.calibrate();
    // Had the window not been seen as open, the camera would have been closed mid-countdown.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(camera.reads, 32 + 1 + 25 + 1 + 25 + 1);
    EXPECT_EQ(config_at("body_gestures/extremity_triggers/arm_left/coordinates"), Value::array({128, 100}));
}

}  // namespace
}  // namespace velquin
