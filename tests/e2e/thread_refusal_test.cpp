// The system refusing threads, as a process limit does: whatever thread it is, the window's own
// included, the run ends with one line naming what could not start, exit status 1, and no hang
// or abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

TEST(ThreadRefusalTest, EveryRefusedThreadEndsTheRunWithOneLineNamingIt) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    RoadData data;
    data.add_body_event();
    ClipPlan plan{.blank_before = 2, .hand_frames = 20, .blank_after = 2, .start_x = 0, .step_x = 0};
    write_clip(data.clip(), hand_photo(photo_path()), plan);
    // A preloaded library does not come first in a sanitizer build's list; it need not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                     "verify_asan_link_order=0";
    const std::string end_of_clip = "road_driver: Could not read the frame: reading frame unsuccessful\n";

    std::set<std::string> named;
    bool ran_through = false;
    // With the camera window shown, as a user runs it.
    for (int allowed = 0; allowed < 60 && !ran_through; ++allowed) {
        ChildProcess driver({E2E_ROAD_DRIVER, data.clip()},
                            {{"VELQUIN_DATA_DIR", data.path},
                             {"LD_PRELOAD", THREAD_REFUSAL_SHIM},
                             {"VELQUIN_TEST_THREADS_ALLOWED", std::to_string(allowed)},
                             {"ASAN_OPTIONS", asan_options}},
                            data.path);
        ASSERT_TRUE(driver.started());
        const int status = driver.wait(60s);
        std::string err = driver.err();
        ASSERT_EQ(status, 1) << "with " << allowed << " threads allowed (-1: hung or died): " << err;
        // Enough threads: the clip plays to its end, which ends the driver, and is told once.
        if (err == end_of_clip) {
            ran_through = true;
            break;
        }
        // The window library's threads come first; it cannot say which of them was refused.
        if (err == "road_driver: Could not start the window library's threads: the first window did not open "
                   "within 8 s\n") {
            named.insert("window library");
            continue;
        }
        const std::string prefix = "road_driver: Could not start the ";
        const std::string reason = ": Resource temporarily unavailable\n";
        ASSERT_EQ(err.rfind(prefix, 0), 0U) << "with " << allowed << " threads allowed: " << err;
        ASSERT_GE(err.size(), prefix.size() + reason.size());
        ASSERT_EQ(err.substr(err.size() - reason.size()), reason) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
        named.insert(err.substr(prefix.size(), err.size() - prefix.size() - reason.size()));
    }
    EXPECT_TRUE(ran_through) << "60 threads were not enough for the run";
    // Each kind of thread the run makes was refused once along the way. The two trackers make
    // their pools at once, each on its module's thread, so either may be the one named.
    for (const char* what : {"window library", "camera capture thread", "palm search thread", "hand module thread",
                             "body module thread"})
        EXPECT_EQ(named.count(what), 1U) << what << " was never refused; refused: " << ::testing::PrintToString(named);
    EXPECT_GE(named.count("inference threads of the hand tracker") + named.count("inference threads of the pose tracker"),
              1U)
        << "no pool was refused; refused: " << ::testing::PrintToString(named);
}

}  // namespace
