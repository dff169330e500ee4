// Whole processes: the frame loop ended by the user closing the camera window, and the program
// itself started on a machine without a camera.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/x_recorder.hpp"
#include "tools/x_display.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

template <class Done>
bool poll_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(ProgramTest, ClosingTheWindowWhileTheHandHoldsTheButtonReleasesItAndEndsCleanly) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    XRecorder recorder;
    test::XDisplay x;
    if (!recorder.ok() || !x.ok()) GTEST_SKIP() << "the X display cannot be opened";
    RoadData data(/*press_and_release=*/true);
    // The hand stays long enough for the close to come while it is shown.
    ClipPlan plan{.blank_before = 10, .hand_frames = 600, .blank_after = 10, .start_x = 0, .step_x = 0};
    write_clip(data.clip(), hand_photo(photo_path()), plan);
    ASSERT_FALSE(recorder.left_button_down());

    ChildProcess driver({E2E_ROAD_DRIVER, data.clip()}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(poll_until([&] { return recorder.left_button_down() || !driver.running(); }, 40s))
        << "the thumbs-up never pressed the button";
    ASSERT_TRUE(driver.running()) << driver.err();
    ASSERT_TRUE(recorder.left_button_down());
    unsigned long window = 0;
    ASSERT_TRUE(poll_until([&] { return (window = x.find(data.window_name)) != 0; }, 5s)) << "no camera window";

    x.send_delete_window(window);
    const int status = driver.wait(15s);
    EXPECT_EQ(status, 0) << driver.err();
    EXPECT_NE(driver.out().find("closing\n"), std::string::npos) << driver.out();
    EXPECT_FALSE(recorder.left_button_down()) << "the held button was not released";
    EXPECT_EQ(x.find(data.window_name), 0U) << "the camera window is still there";
}

TEST(ProgramTest, WithoutACameraTheProgramEndsAtOnceNamingIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "a camera is attached (/dev/video0)";
    // The program's own data folder (build/data): without a camera nothing is written to it.
    velquin::testing::AppDataDir out;
    ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", ""}}, out.path);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait(20s), 1);
    EXPECT_EQ(program.out(), "");
    EXPECT_EQ(program.err(), "velquin: Could not read the frame: camera 0 could not be opened\n");
}

}  // namespace
