// The shipped data folder as it is: its current mode maps in with the real event and handler
// registries and works as a desktop mouse (move with the hand, pinch to click, hold to drag,
// scroll), driven through the facade's frame loop with scripted hands.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/app_fixtures.hpp"
#include "e2e/road_loop.hpp"
#include "e2e/scene.hpp"
#include "hand_module/hand_fixtures.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "platform/recording.hpp"
#include "program.hpp"
#include "velquin_api.hpp"

using namespace velquin;
namespace hf = velquin::hand_fixtures;

namespace {

// The pinch is made at the index fingertip's own coordinates, so the pinching hand has a fixed
// place that the drag below can shift from.
hf::Hand pinched() { return e2e::pinch(hf::INDEX_TIP); }
// Index and middle finger up and together, ring and pinky folded into the palm.
hf::Hand scrolling() { return hf::open_hand().at(hf::RING_TIP, 0.5625F, 0.625F).at(hf::PINKY_TIP, 0.625F, 0.625F); }

// The fixture members are built before SetUp and destroyed after TearDown, so the data folder, the
// recording platform and the window outlive the run that TearDown stops.
class DefaultModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        load_program();
        // The detector class belongs to the process-wide hand module kind, so the old value is
        // kept for TearDown; without that, later tests in this binary would still get the scripted
        // hands.
        saved_detector = HandModule::kind().own_landmark_detector_class;
        // Two factories are nested: the outer one makes a real detector, and the inner one gives
        // it a tracker that ignores its options and serves the shared scene.
        HandModule::kind().own_landmark_detector_class = [] {
            return std::make_unique<HandLandmarkDetector>(
                [](const HandTrackerOptions&) { return std::make_unique<e2e::SceneHandTracker>(); });
        };
        VelquinAPI::reset_for_tests();
        VelquinAPI::set_camera_factory(
            [] { return std::make_unique<Camera>(std::make_unique<velquin::testing::BlankCamera>(), 640, 480); });
        VelquinAPI::set_window_backend(window);
    }
    void TearDown() override {
        // The run is stopped before the facade is reset and the detector class is put back, so
        // neither changes under a running loop.
        e2e::stop_from_another_thread();
        VelquinAPI::reset_for_tests();
        HandModule::kind().own_landmark_detector_class = saved_detector;
    }

    // One loop step showing `hand` (the "Right" hand, the shipped dominant hand); returns the
    // pointer and wheel calls it made.
    std::vector<std::string> frame(const std::optional<hf::Hand>& hand) {
        {
            // The inner scope releases the mutex before run(), so this step does not hold the
            // scene while the loop works. Clearing first leaves at most one hand, and std::nullopt
            // leaves none.
            std::lock_guard lock(e2e::scene_mutex);
            e2e::scene_hands.clear();
            if (hand) e2e::scene_hands.push_back(hand->result("Right"));
        }
        // The log only grows during a test, so its length before the step marks where the new
        // lines start: with 5 lines before and 7 after, the last two are returned.
        const std::size_t before = rec->log_lines(platform::Layer::virtual_key).size();
        VelquinAPI::run();
        auto lines = rec->log_lines(platform::Layer::virtual_key);
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }
    static int count(const std::vector<std::string>& lines, const std::string& part) {
        // Counts matching lines, not occurrences. The match is by substring, so "mouse left" finds
        // presses and releases alike.
        int n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }

    velquin::testing::AppDataDir data;  // the shipped files, unchanged
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    std::shared_ptr<velquin::testing::FakeWindow> window = std::make_shared<velquin::testing::FakeWindow>();
    LandmarkDetectorClass saved_detector;
};

// The zero dx and dy are part of the match, so a button event that also carried movement would not
// count.
const std::string LEFT_DOWN = "mouse left dx=0 dy=0 data=0 flags=0x2";
const std::string LEFT_UP = "mouse left dx=0 dy=0 data=0 flags=0x4";

TEST_F(DefaultModeTest, TheCurrentModeIsTheDesktopMouseAndMapsIn) {
    const Value modes = data.read_json("mode_controller.json");
    const std::string current = modes.at("current_mode");
    VelquinAPI::start();
    EXPECT_EQ(VelquinAPI::mode_controller()->current_mode(), current);
    // Sets make the comparison independent of order, and equality fails both for a listed event
    // that is not live and for a live one that is not listed.
    std::set<std::string> live;
    for (const auto& [name, event] : VelquinAPI::model()->events()) live.insert(name);
    const std::set<std::string> listed(modes["modes"][current].begin(), modes["modes"][current].end());
    EXPECT_EQ(live, listed);
    for (const char* wanted : {"desktop_mouse_move", "desktop_left_click", "desktop_scroll"})
        EXPECT_TRUE(live.count(wanted)) << wanted;
}

TEST_F(DefaultModeTest, MovePinchHoldToDragAndScroll) {
    VelquinAPI::start();
    // An empty first frame absorbs what the loop logs on starting, so those lines are not counted
    // for the open hand.
    frame(std::nullopt);

    auto moved = frame(hf::open_hand());
    EXPECT_GE(count(moved, "set_cursor_pos"), 1) << "the open hand moves the pointer";
    EXPECT_EQ(count(moved, "mouse left"), 0);

    auto pressed = frame(pinched());
    EXPECT_EQ(count(pressed, LEFT_DOWN), 1) << "the pinch presses in its own frame";
    // Read after the press, so the drag is measured from where the button went down and not from
    // the open hand's position.
    const int x_pressed = rec->GetCursorPos().x;
    // Each offset is taken from the unshifted pinch, so the hand advances by 0.02 a frame and ends
    // 0.06 away, not 0.12.
    for (float dx : {0.02F, 0.04F, 0.06F}) {
        auto dragged = frame(e2e::shifted(pinched(), dx));
        EXPECT_EQ(count(dragged, "mouse left"), 0) << "the button stays down while the pinch is held";
        EXPECT_GE(count(dragged, "set_cursor_pos"), 1) << "and the pointer drags";
    }
    EXPECT_GT(rec->GetCursorPos().x, x_pressed) << "to the right, where the hand went";
    auto released = frame(hf::open_hand());
    EXPECT_EQ(count(released, LEFT_UP), 1);

    int wheel = 0;
    // The wheel calls are summed over six frames, so scrolling need not begin in the first one.
    for (int i = 0; i < 6; ++i) wheel += count(frame(scrolling()), "wheel");
    EXPECT_GE(wheel, 1) << "two fingers up and together scroll";
    // Taking the hand away must cause no further left button event, as the button was already
    // released.
    EXPECT_EQ(count(frame(std::nullopt), "mouse left"), 0);
}

}  // namespace
