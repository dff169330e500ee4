// The camera window on the X display in the in-air keyboard's mode: the mode name stays readable
// beside the keyboard drawn over the view.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/app_fixtures.hpp"
#include "platform/recording.hpp"
#include "platform/senders.hpp"
#include "program.hpp"
#include "tools/camera.hpp"
#include "tools/config.hpp"
#include "tools/display_element.hpp"
#include "tools/x_display.hpp"
#include "velquin_api.hpp"
#include "wait_until.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its unmangled name, hence extern "C". Each line
    // of the string is one pattern, matched against the modules in a leak's allocation stack.
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

using namespace velquin;

namespace {

// Shared by the fake camera and the reference image, so the two backgrounds are equal and a
// differing pixel comes from something drawn.
const cv::Scalar kGrey(128, 128, 128);

// What the mode-name overlay alone draws on the grey frame, and the box of what it changes.
struct NameOnGrey {
    explicit NameOnGrey(const std::string& name) : image(480, 640, CV_8UC3, kGrey) {
        // The shared config is fetched when the object is built, so build it after the program is
        // loaded.
        auto element = make_display_element("ActiveModeNameElement", Value::object(), shared_config());
        element->update({{"name", name}});
        element->update_display(image);
        cv::Mat changed;
        // The comparison gives 255 or 0 per channel, while boundingRect needs a single channel.
        // Converting to grey keeps partial changes: a pixel that differs only in blue becomes
        // about 29, still nonzero.
        cv::cvtColor(image != cv::Mat(480, 640, CV_8UC3, kGrey), changed, cv::COLOR_BGR2GRAY);
        const cv::Rect drawn = cv::boundingRect(changed);
        // Adds a margin of 2 pixels on each side, then clips to the frame so the box can be used
        // as a region of it. A drawn x of 0 and width of 100 becomes -2 and 104, clipped to 0 and
        // 102.
        box = cv::Rect(drawn.x - 2, drawn.y - 2, drawn.width + 4, drawn.height + 4) & cv::Rect(0, 0, 640, 480);
    }
    cv::Mat image;
    cv::Rect box;
};

TEST(ModeNameWindowTest, TheModeNameIsNotHiddenByTheInAirKeyboard) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: no X display to look at the window on";
    test::XDisplay x;
    if (!x.ok()) GTEST_SKIP() << "the X display " << display << " cannot be opened";

    velquin::testing::AppDataDir data;
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    velquin::testing::ScriptedHands hands;
    // The process id keeps the search by title from picking up the window of another run on the
    // same display.
    const std::string title = "Velquin mode name " + std::to_string(::getpid());
    Value config = data.read_json("config.json");
    config["general"]["view"]["window_name"] = title;
    // With the name switched off there would be nothing to compare, so this setting is required of
    // the shipped config and not forced here.
    ASSERT_TRUE(config["general"]["view"]["show_mode_name"].get<bool>());
    data.write_json("config.json", config);
    Value modes = data.read_json("mode_controller.json");
    modes["current_mode"] = "in_air_keyboard";
    data.write_json("mode_controller.json", modes);
    load_program();
    VelquinAPI::reset_for_tests();
    VelquinAPI::set_camera_factory(
        [] { return std::make_unique<Camera>(std::make_unique<velquin::testing::BlankCamera>(kGrey), 640, 480); });

    const NameOnGrey expected("in_air_keyboard");
    ASSERT_FALSE(expected.box.empty());
    // The centre of the keyboard's first key, to see that the keyboard is drawn.
    const Value key = data.read_json("in_air_keyboard.json")["keys"]["q"];
    // The key's x and y are taken as its top left corner, and half the default size leads to the
    // centre. Integer division rounds down: x 50 with width 61 gives 80.
    const Value sizes = config["events"]["keyboard"];
    const cv::Point q(key["x"].get<int>() + sizes["default_key_width"].get<int>() / 2,
                      key["y"].get<int>() + sizes["default_key_height"].get<int>() / 2);

    ::testing::internal::CaptureStdout();
    VelquinAPI::start();
    cv::Mat captured;
    unsigned long window = 0;
    const auto give_up = std::chrono::steady_clock::now() + velquin::testing::kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        VelquinAPI::run();
        // Zero means the window has not been found yet, and the loop then simply tries again until
        // the deadline.
        if ((window = x.find(title)) != 0) {
            captured = x.capture(window);
            // The size test must come first, since reading the pixel of an empty or smaller
            // capture would go out of bounds. The loop goes on until the key's centre is no longer
            // grey, as the window can appear before the keyboard does.
            if (captured.size() == cv::Size(640, 480) && captured.at<cv::Vec3b>(q) != cv::Vec3b(128, 128, 128)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // stop() runs on a second thread while this one keeps turning the loop until the state goes
    // false; only then is the thread joined.
    std::thread stopper([] { VelquinAPI::stop(); });
    while (VelquinAPI::get_state()) VelquinAPI::run();
    stopper.join();
    ::testing::internal::GetCapturedStdout();
    VelquinAPI::reset_for_tests();
    // All cleanup is done before the first assertion on the result, because a failing ASSERT
    // returns from the test at once and would skip it.
    platform::drain_all_senders();

    ASSERT_NE(window, 0u) << "no window titled " << title;
    if (const char* keep = std::getenv("VELQUIN_SCREENSHOT")) cv::imwrite(keep, captured);
    ASSERT_EQ(captured.size(), cv::Size(640, 480));
    // Without a visible keyboard the comparison below could pass while proving nothing.
    ASSERT_NE(captured.at<cv::Vec3b>(q), cv::Vec3b(128, 128, 128)) << "the keyboard is not drawn";
    // NORM_INF is the largest difference in any channel of any pixel, so a single value off by 1
    // already fails.
    EXPECT_EQ(cv::norm(captured(expected.box), expected.image(expected.box), cv::NORM_INF), 0)
        << "something is drawn over the mode name in " << expected.box;
}

}  // namespace
