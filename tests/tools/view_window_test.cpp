// The camera window on a real X display (Xvfb under the test command): created by the first
// shown frame, kept above, closed by the window manager's close message or by Esc.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "draw_helpers.hpp"
#include "tools/view.hpp"
#include "wait_until.hpp"
#include "x_display.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace velquin {
namespace {

using testing::kPatience;

class ViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set: no X display for window tests";
        x_ = std::make_unique<test::XDisplay>();
        if (!x_->ok()) GTEST_SKIP() << "the X display " << display << " cannot be opened";
        title_ = std::string("Velquin ") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + " " +
                 std::to_string(::getpid());
        Value config = {{"general",
                         {{"camera", {{"camera_nr", 0}, {"camera_w", 640}, {"camera_h", 480}}},
                          {"view", {{"window_name", title_}}}}},
                        {"modules", {{"hand", {{"dom_hand", "Left"}}}}}};
        view_ = std::make_unique<View>(true, false, document_config_reader(config));
        view_->update_display_element("active_mode_name", {{"name", "mouse_mode"}});
    }
    void TearDown() override {
        if (view_) {
            ::testing::internal::CaptureStdout();
            view_->close();
            ::testing::internal::GetCapturedStdout();
        }
    }

    unsigned long window() { return x_->find(title_); }
    bool above(unsigned long w) { return x_->above(w); }

    // Frames until `done` holds (or the patience runs out); returns what they printed.
    template <class Done>
    std::string frames_until(Done done) {
        ::testing::internal::CaptureStdout();
        // A busy machine may take seconds to map and paint a window: wait by the clock.
        const auto give_up = std::chrono::steady_clock::now() + kPatience;
        for (bool first = true; first || (!done() && std::chrono::steady_clock::now() < give_up); first = false) {
            cv::Mat frame = test::grey_frame();
            view_->update_display(frame);
            if (!done()) usleep(10000);
        }
        return ::testing::internal::GetCapturedStdout();
    }

    // Lets the window library handle its events until the window has left the display.
    bool gone_from_display() {
        return testing::wait_until([&] {
            cv::waitKey(5);
            return window() == 0;
        });
    }

    std::unique_ptr<test::XDisplay> x_;
    std::string title_;
    std::unique_ptr<View> view_;
};

TEST_F(ViewWindowTest, ShownWindowIsKeptAboveAndTheCloseMessageIsNoticed) {
    unsigned long w = 0;
    frames_until([&] { return (w = window()) != 0 && above(w); });
    ASSERT_NE(w, 0u) << "no window titled " << title_;
    EXPECT_TRUE(above(w));

    x_->send_delete_window(w);

    std::string printed = frames_until([&] { return view_->was_closed_by_user(); });
    EXPECT_TRUE(view_->was_closed_by_user());
    EXPECT_EQ(printed, "close: window destroyed\n");
    EXPECT_FALSE(view_->window_open());
    EXPECT_TRUE(gone_from_display()) << "the window is destroyed";
}

TEST_F(ViewWindowTest, TheWindowShowsTheFrameAloneAtItsOrigin) {
    // A frame whose top row and left column differ from the rest, so an offset shows.
    auto frame_to_show = [] {
        cv::Mat frame = test::grey_frame();
        frame.row(0).setTo(cv::Scalar(0, 0, 255));
        frame.col(0).setTo(cv::Scalar(255, 0, 0));
        return frame;
    };
    cv::Mat shown;
    unsigned long w = 0;
    cv::Mat captured;
    ::testing::internal::CaptureStdout();
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        shown = frame_to_show();
        view_->update_display(shown);  // draws the mode name into it, then shows it
        if ((w = window()) != 0) {
            captured = x_->capture(w);
            if (!captured.empty() && captured.size() == shown.size() && cv::norm(captured, shown, cv::NORM_INF) == 0)
                break;
        }
        usleep(10000);
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(w, 0u) << "no window titled " << title_;
    if (const char* keep = std::getenv("VELQUIN_SCREENSHOT")) cv::imwrite(keep, captured);
    EXPECT_EQ(x_->size(w), cv::Size(640, 480)) << "no tool bar or status bar around the image";
    ASSERT_FALSE(captured.empty());
    const cv::Rect first_row(0, 0, std::min(captured.cols, shown.cols), 1);
    EXPECT_EQ(cv::norm(captured(first_row), shown(first_row), cv::NORM_INF), 0) << "the first pixel row is the frame's";
    EXPECT_EQ(test::at(captured, 0, 240), test::at(shown, 0, 240)) << "the frame starts at the window's left edge";
}

TEST_F(ViewWindowTest, EscInTheWindowEndsTheRun) {
    unsigned long w = 0;
    frames_until([&] { return (w = window()) != 0; });
    ASSERT_NE(w, 0u);
    std::string command = "xdotool windowfocus --sync " + std::to_string(w) + " key Escape >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "xdotool could not send Esc";
    std::string printed = frames_until([&] { return view_->was_closed_by_user(); });
    EXPECT_TRUE(view_->was_closed_by_user());
    EXPECT_EQ(printed, "close: window destroyed\n");
}

TEST_F(ViewWindowTest, HideDestroysTheWindowAndShowMakesItAgain) {
    unsigned long w = 0;
    frames_until([&] { return (w = window()) != 0; });
    ASSERT_NE(w, 0u);
    view_->hide();
    std::string printed = frames_until([&] { return !view_->window_open(); });
    EXPECT_EQ(printed, "close: window destroyed\n");
    EXPECT_TRUE(gone_from_display());

    view_->show();
    frames_until([&] { return (w = window()) != 0 && above(w); });
    ASSERT_NE(w, 0u) << "shown again";
    EXPECT_TRUE(above(w)) << "kept above again";
    EXPECT_FALSE(view_->was_closed_by_user());
}

}  // namespace
}  // namespace velquin
