// Whole processes: the frame loop ended by the user closing the camera window, the target
// calibration the program runs with --calibrate, and the program itself started on a machine
// without a camera or on a display that never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/x_recorder.hpp"
#include "body_module/body_landmark_detector.hpp"
#include "tools/frame_source.hpp"
#include "tools/x_display.hpp"
#include "vision/pose_tracker.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

using velquin::testing::kPatience;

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
    ASSERT_TRUE(poll_until([&] { return recorder.left_button_down() || !driver.running(); }, kPatience))
        << "the thumbs-up never pressed the button";
    ASSERT_TRUE(driver.running()) << driver.err();
    ASSERT_TRUE(recorder.left_button_down());
    unsigned long window = 0;
    ASSERT_TRUE(poll_until([&] { return (window = x.find(data.window_name)) != 0; }, kPatience)) << "no camera window";

    x.send_delete_window(window);
    const int status = driver.wait(kPatience);
    EXPECT_EQ(status, 0) << driver.err();
    EXPECT_NE(driver.out().find("closing\n"), std::string::npos) << driver.out();
    EXPECT_FALSE(recorder.left_button_down()) << "the held button was not released";
    EXPECT_EQ(x.find(data.window_name), 0U) << "the camera window is still there";
}

// A display that takes connections and never answers (a socket listening and nothing more): the
// program and ./run.sh each tell it in one line instead of waiting for ever. Both give up on it
// after 1 s; the time taken is recorded, not asserted.
TEST(ProgramTest, ADisplayThatNeverAnswersIsToldInOneLine) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int number = -1;
    for (int n = 150; n < 250 && number < 0; ++n) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = n;
    }
    ASSERT_GE(number, 0) << "no free port for a display";
    ASSERT_EQ(::listen(fd, 16), 0);
    const std::string display = "127.0.0.1:" + std::to_string(number);
    const std::string line =
        "velquin: Cannot open the X display: " + display + " takes connections but does not answer\n";
    velquin::testing::TempDataDir out;
    std::vector<std::vector<std::string>> runs{{E2E_PROGRAM}};
    // run.sh tells it before it installs or builds anything, with the client tool it tries.
    if (std::system("command -v xset >/dev/null || command -v xdpyinfo >/dev/null") == 0)
        runs.push_back({std::string(VELQUIN_SOURCE_DIR) + "/run.sh"});
    else
        std::cout << "run.sh not tried: neither xset nor xdpyinfo is installed" << std::endl;
    // Beside them, for the record, the program's own start up to its first line: without a display.
    {
        const auto start = std::chrono::steady_clock::now();
        ChildProcess program({E2E_PROGRAM}, {{"DISPLAY", ""}}, out.path);
        EXPECT_EQ(program.wait(kPatience), 1);
        ::testing::Test::RecordProperty(
            "no_display_ms",
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    }
    for (const auto& argv : runs) {
        SCOPED_TRACE(argv[0]);
        const auto start = std::chrono::steady_clock::now();
        ChildProcess program(argv, {{"DISPLAY", display}}, out.path);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kPatience), 1);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ::testing::Test::RecordProperty(argv[0] == E2E_PROGRAM ? "program_ms" : "run_sh_ms", static_cast<int>(took.count()));
        EXPECT_EQ(program.err(), line);
        EXPECT_EQ(program.out(), "");
    }
    ::close(fd);
}

// Without a camera the program stops at once with one line naming it, with or without the
// calibration before the frame loop; an option it does not know stops it before anything runs.
TEST(ProgramTest, WithoutACameraTheProgramEndsAtOnceNamingIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: the program needs an X display";
    if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "a camera is attached (/dev/video0)";
    // The program's own data folder (build/data): without a camera nothing is written to it.
    velquin::testing::AppDataDir out;
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string err;
    };
    const std::string no_camera = "velquin: Could not read the frame: camera 0 could not be opened\n";
    const std::string no_display =
        "velquin: No X display: the DISPLAY environment variable is not set. Velquin sends its input to an X11 "
        "desktop and needs one to run.\n";
    const Case cases[] = {
        {{}, {}, 1, no_camera},
        {{"--calibrate"}, {}, 1, no_camera},
        {{"--calibrate"}, {{"DISPLAY", ""}}, 1, no_display},
        {{"--calibrate", "--now"}, {}, 2, "velquin: unknown option --now (the one option is --calibrate)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{E2E_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::map<std::string, std::string> env{{"VELQUIN_DATA_DIR", ""}};
        env.insert(c.env.begin(), c.env.end());
        ChildProcess program(argv, env, out.path);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kPatience), c.status) << c.err;
        EXPECT_EQ(program.out(), "");
        EXPECT_EQ(program.err(), c.err);
    }
}

// --calibrate on a video of a person who keeps still (the sitting photograph): no new target lies
// clear of where its point rests, so config.json is saved with the three configured targets as
// they were and nothing else changed, the frame loop starts after it, and the next start draws
// the targets there.
TEST(ProgramTest, CalibrationSavesTheTargetsThatTheNextStartUses) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    const std::filesystem::path photo = fixtures_dir() / "pose" / "sitting.jpg";
    if (!std::filesystem::exists(photo)) GTEST_SKIP() << "the photograph " << photo << " is absent";
    for (const auto& file : pose_model_files(1))
        if (!std::filesystem::exists(models_dir() / file)) GTEST_SKIP() << "the pose model " << file << " is absent";
    test::XDisplay x;
    if (!x.ok()) GTEST_SKIP() << "the X display cannot be opened";
    RoadData data;
    Value modes = data.read_json("mode_controller.json");
    modes["current_mode"] = "extremity_triggers";
    data.write_json("mode_controller.json", modes);
    // Long enough to outlast a slow start on a busy machine: a clip that ends before the test
    // closes the window ends the driver with "Could not read the frame".
    write_clip(data.clip(), hand_photo(photo),
               ClipPlan{.blank_before = 0, .hand_frames = 1200, .blank_after = 0, .start_x = 0, .step_x = 0});
    const Value before = data.read_json("config.json");

    const std::map<std::string, int> point{{"up", 0}, {"arm_left", 16}, {"arm_right", 15}};

    // Runs the driver until its camera window shows what `ready` looks for (a busy machine paints
    // the first frames late), then closes it as the user would.
    auto run_until_shown = [&](std::vector<std::string> argv,
                               const std::function<bool(const cv::Mat&)>& ready) -> cv::Mat {
        ChildProcess driver(argv, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
        EXPECT_TRUE(driver.started());
        unsigned long window = 0;
        EXPECT_TRUE(poll_until([&] { return (window = x.find(data.window_name)) != 0 || !driver.running(); }, kPatience));
        if (!window) {
            ADD_FAILURE() << "no camera window: " << driver.err();
            return {};
        }
        cv::Mat shown = x.capture(window);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!ready(shown) && driver.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            shown = x.capture(window);
        }
        x.send_delete_window(window);
        EXPECT_EQ(driver.wait(kPatience), 0) << driver.err();
        return shown;
    };
    // Closed once it shows the clip: a close the window library gets before it is ready is lost.
    run_until_shown({E2E_ROAD_DRIVER, "--calibrate", data.clip()}, [](const cv::Mat& m) {
        double lowest = 0, highest = 0;
        if (!m.empty()) cv::minMaxLoc(m.reshape(1), &lowest, &highest);
        return highest - lowest > 64;
    });

    // The clip's person stands still through every stage, so no new target lies clear of where
    // its point rests: each keeps its old one, and the whole copy is saved all the same.
    const Value after = data.read_json("config.json");
    EXPECT_EQ(after, before) << "a still user changes no target";

    // The next start: each target's circle (red, or green while the point is in it) where it
    // was saved.
    const Value saved = data.read_json("config.json")["body_gestures"]["extremity_triggers"];
    auto centre_of = [&](const cv::Mat& shown, const std::string& name) -> std::optional<cv::Vec3b> {
        const int tx = saved[name]["coordinates"][0].get<int>(), ty = saved[name]["coordinates"][1].get<int>();
        if (tx < 0 || tx >= shown.cols || ty < 0 || ty >= shown.rows) return std::nullopt;
        return shown.at<cv::Vec3b>(ty, tx);
    };
    auto drawn = [&](const std::optional<cv::Vec3b>& c) {
        return c && (*c == cv::Vec3b(0, 0, 255) || *c == cv::Vec3b(0, 255, 0));
    };
    const cv::Mat shown = run_until_shown({E2E_ROAD_DRIVER, data.clip()}, [&](const cv::Mat& m) {
        for (const auto& [name, index] : point)
            if (!drawn(centre_of(m, name))) return false;
        return true;
    });
    ASSERT_FALSE(shown.empty());
    for (const auto& [name, index] : point) {
        const auto c = centre_of(shown, name);
        ASSERT_TRUE(c) << name << " lies outside the window";
        const cv::Vec3b centre = *c;
        EXPECT_TRUE(centre == cv::Vec3b(0, 0, 255) || centre == cv::Vec3b(0, 255, 0))
            << name << " at " << saved[name]["coordinates"].dump() << ": " << centre;
    }

    // The real program reads and checks every setting before it looks for the camera.
    if (!std::filesystem::exists("/dev/video0")) {
        ChildProcess program({E2E_PROGRAM}, {{"VELQUIN_DATA_DIR", data.path}}, data.path);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kPatience), 1);
        EXPECT_EQ(program.err(), "velquin: Could not read the frame: camera 0 could not be opened\n");
    }
}

}  // namespace
