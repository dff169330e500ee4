// The whole road on real pixels: a clip of the thumbs-up photograph goes through the camera, the
// real hand tracker, the mode controller's events and the desktop mouse to the X server, where a
// window covering the screen records what arrives.
#include <gtest/gtest.h>

#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/road_loop.hpp"
#include "e2e/x_recorder.hpp"
#include "platform/platform.hpp"
#include "platform/senders.hpp"
#include "platform/x11.hpp"
#include "program.hpp"
#include "velquin_api.hpp"

using namespace velquin;
using namespace velquin::e2e;

namespace {

struct Arrival {
    PointerEvent event;
    int frame;  // the clip frame whose loop step sent it
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
        recorder = std::make_unique<XRecorder>();
        if (!recorder->ok()) GTEST_SKIP() << "the X display cannot be opened";
        previous_platform = platform::install_platform(platform::make_x11_platform());
        data = std::make_unique<RoadData>();
        load_program();
        VelquinAPI::reset_for_tests();
        VelquinAPI::set_window_backend(window);
    }
    void TearDown() override {
        if (!data) return;
        // The capture thread waits for a frame past the clip's end: let it read, fail and end.
        if (gate) gate->open();
        stop_from_another_thread();
        VelquinAPI::reset_for_tests();
        platform::drain_all_senders();
        platform::install_platform(std::move(previous_platform));
    }

    // Runs the whole clip, one loop step per clip frame, and notes after each step what the
    // recorder saw. The camera reads the clip's first frame when it starts and keeps it only to
    // check the source, so the loop's steps show frames 1 to the last.
    std::vector<Arrival> run_clip(const ClipPlan& plan) {
        write_clip(data->clip(), hand_photo(photo_path()), plan);
        gate = std::make_shared<FrameGate>(std::chrono::seconds(60));
        VelquinAPI::set_camera_factory([clip = data->clip(), g = gate] {
            return std::make_unique<Camera>(std::make_unique<GatedSource>(std::make_unique<VideoFileSource>(clip), g),
                                            640, 480);
        });
        gate->permit();
        VelquinAPI::start();
        recorder->take();
        std::vector<Arrival> arrivals;
        for (int frame = 1; frame < plan.frames(); ++frame) {
            gate->permit();
            VelquinAPI::run();
            for (const auto& e : recorder->take()) arrivals.push_back({e, frame});
        }
        return arrivals;
    }

    std::unique_ptr<XRecorder> recorder;
    std::unique_ptr<platform::Platform> previous_platform;
    std::unique_ptr<RoadData> data;
    std::shared_ptr<velquin::testing::FakeWindow> window = std::make_shared<velquin::testing::FakeWindow>();
    std::shared_ptr<FrameGate> gate;
};

TEST_F(RoadTest, AThumbsUpClicksOnceAndThePointerFollowsTheHand) {
    ClipPlan plan;  // 8 blank, 20 with the hand moving 4 px per frame to the right, 8 blank
    recorder->warp_pointer(10, 10);
    const auto arrivals = run_clip(plan);

    std::vector<Arrival> buttons;
    std::vector<Arrival> motions;
    for (const auto& a : arrivals) (a.event.kind == PointerEvent::motion ? motions : buttons).push_back(a);

    ASSERT_EQ(buttons.size(), 2U) << "one press and one release";
    EXPECT_EQ(buttons[0].event.kind, PointerEvent::press);
    EXPECT_EQ(buttons[1].event.kind, PointerEvent::release);
    for (const auto& b : buttons) {
        EXPECT_EQ(b.event.button, 1) << "the left button";
        // The click comes with the hand's first frame, not later.
        EXPECT_EQ(b.frame, plan.blank_before);
    }

    // The pointer moves only while the hand is there.
    ASSERT_GE(motions.size(), 10U);
    for (const auto& m : motions) EXPECT_TRUE(plan.shows_hand(m.frame)) << "motion in frame " << m.frame;
    // The camera mirrors the clip: the photo moving right in the clip is the hand moving left in
    // the frame, as the user sees it in the camera window, so the pointer moves left.
    const auto& first = motions.front().event;
    const auto& last = motions.back().event;
    const int w = recorder->screen_width();
    const int h = recorder->screen_height();
    EXPECT_LT(last.x, first.x - w / 20) << "from " << first.x << " to " << last.x;
    EXPECT_NEAR(last.y, first.y, h / 25.0);
    // The palm's centre starts at about (0.52, 0.63) of the frame: the pointer starts there on
    // the screen.
    EXPECT_NEAR(first.x, 0.52 * w, w / 10.0);
    EXPECT_NEAR(first.y, 0.63 * h, h / 10.0);

    EXPECT_EQ(window->shown, plan.frames() - 1) << "every loop step showed its frame";
}

}  // namespace
