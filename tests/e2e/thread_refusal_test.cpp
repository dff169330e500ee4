// The system refusing threads, as a process limit does: whatever thread it is, the window's own
// included, the run ends with one line naming what could not start, exit status 1, and no hang
// or abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.hpp"
#include "e2e/clip.hpp"
#include "e2e/road_fixtures.hpp"
#include "vision/inference_threads.hpp"

using namespace velquin;
using namespace velquin::e2e;
using namespace std::chrono_literals;

namespace {

// Runs the driver with `args`, the camera window shown as a user runs it, allowing `first`,
// `first` + 1, ... threads until a run gets through to the clip's end (at most `most` runs); each
// refused one must end with one line naming what could not start. Returns what was named.
std::set<std::string> refuse_threads(const RoadData& data, const std::vector<std::string>& args, int first,
                                     int most) {
    // A preloaded library does not come first in a sanitizer build's list; it need not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                     "verify_asan_link_order=0";
    const std::string end_of_clip = "road_driver: Could not read the frame: reading frame unsuccessful\n";
    std::set<std::string> named;
    for (int allowed = first; allowed < first + most; ++allowed) {
        std::vector<std::string> argv{E2E_ROAD_DRIVER};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess driver(argv,
                            {{"VELQUIN_DATA_DIR", data.path},
                             {"LD_PRELOAD", THREAD_REFUSAL_SHIM},
                             {"VELQUIN_TEST_THREADS_ALLOWED", std::to_string(allowed)},
                             {"ASAN_OPTIONS", asan_options}},
                            data.path);
        EXPECT_TRUE(driver.started());
        const int status = driver.wait(60s);
        // The window library warns of a refused thread of its own before its logging rules are
        // read; that warning is the library's, the line after it the program's.
        std::string err = driver.err();
        const std::string warning = "QThread::start: Thread creation error (Resource temporarily unavailable)\n";
        while (err.rfind(warning, 0) == 0) err.erase(0, warning.size());
        EXPECT_EQ(status, 1) << "with " << allowed << " threads allowed (-1: hung or died): " << err;
        if (status != 1) return named;
        // Enough threads: the clip plays to its end, which ends the driver, and is told once.
        if (err == end_of_clip) return named;
        // The window library's threads come first; it cannot say which of them was refused.
        if (err == "road_driver: Could not start the window library's threads: the first window did not open "
                   "within 8 s\n") {
            named.insert("window library");
            continue;
        }
        const std::string prefix = "road_driver: Could not start the ";
        const std::string reason = ": Resource temporarily unavailable\n";
        const bool named_line = err.rfind(prefix, 0) == 0 && err.size() >= prefix.size() + reason.size() &&
                                err.substr(err.size() - reason.size()) == reason && err.find('\n') == err.size() - 1;
        EXPECT_TRUE(named_line) << "with " << allowed << " threads allowed: " << err;
        if (!named_line) return named;
        named.insert(err.substr(prefix.size(), err.size() - prefix.size() - reason.size()));
    }
    ADD_FAILURE() << most << " threads were not enough for the run";
    return named;
}

TEST(ThreadRefusalTest, EveryRefusedThreadEndsTheRunWithOneLineNamingIt) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    RoadData data;
    data.add_body_event();
    ClipPlan plan{.blank_before = 2, .hand_frames = 20, .blank_after = 2, .start_x = 0, .step_x = 0};
    write_clip(data.clip(), hand_photo(photo_path()), plan);
    const std::set<std::string> named = refuse_threads(data, {data.clip()}, 0, 60);
    // Each kind of thread the run makes was refused once along the way. The two trackers make
    // their pools at once, each on its module's thread, so either may be the one named.
    for (const char* what : {"window library", "camera capture thread", "palm search thread", "hand module thread",
                             "body module thread"})
        EXPECT_EQ(named.count(what), 1U) << what << " was never refused; refused: " << ::testing::PrintToString(named);
    // The driver shares the cores of this process out between the two trackers.
    if (InferenceThreads::allowed_cores() < 4)
        GTEST_SKIP() << "the refusal of an inference pool's thread needs four cores: on "
                     << InferenceThreads::allowed_cores() << " each tracker runs one thread, its pool none";
    EXPECT_GE(named.count("inference threads of the hand tracker") + named.count("inference threads of the pose tracker"),
              1U)
        << "no pool was refused; refused: " << ::testing::PrintToString(named);
}

// The calibration before the frame loop makes threads of its own, and names them too.
TEST(ThreadRefusalTest, TheCalibrationsThreadsAreNamedToo) {
    if (auto missing = missing_for_road()) GTEST_SKIP() << *missing;
    RoadData data;
    write_clip(data.clip(), hand_photo(photo_path()),
               ClipPlan{.blank_before = 2, .hand_frames = 4, .blank_after = 2, .start_x = 0, .step_x = 0});
    // The window library's two threads come first, as in the run above.
    const std::set<std::string> named = refuse_threads(data, {"--calibrate", data.clip()}, 2, 60);
    EXPECT_EQ(named.count("calibration request thread"), 1U) << ::testing::PrintToString(named);
}

}  // namespace
