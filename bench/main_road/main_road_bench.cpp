// What one frame of the running system costs on the whole road, VelquinAPI::run frame by frame
// (hidden view, recording platform back end, the real trackers).
//
//   build/bench/main_road_bench [fixtures folder] [passes over the clip]
// The thumbs-up clip, against the bare inference of the hand landmark model measured in the same
// run, after every frame, on the same thread (the ratio of each pass gives its spread, goal 1.15); and how many frames the click lags behind the first
// frame that shows the clicking gesture (the thumbs-up stands in for the pinch: no photograph of
// a pinch is at hand).
//
//   build/bench/main_road_bench --table [--cpus LIST] [--frames N] [--repeat K]
//                                       [--fixtures DIR]
// The loop step, median and 90th percentile, for each scene (nobody, one hand, two hands, a
// person with one or two hands: the hand module alone for the first three, hand and body (full
// pose model) for the others), each run in a process of its own pinned to 1, 2 and 4 of the
// cores in LIST (default: the first four this process may use), with the inference threads as
// the trackers choose them and with one thread each, then all again with a process spinning on
// every pinned core. A '*' marks a run in which a tracker fell back to fewer threads during the
// warm-up, a '!' one in which it did so among the frames measured. With K
// above 1, each figure is the median of K rounds over the whole table, and the "ratio" row gives
// shared over 1 each, paired within each round (the median, then the lowest and highest). The
// goals follow the table, beside what it measured: person and one hand on 2 cores, the peak
// memory (VmHWM) on 1, 2 and 4 cores, and sharing beside a busy process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "e2e/clip.hpp"
#include "support/pinned_runs.hpp"
#include "support/scenes.hpp"
#include "e2e/road_fixtures.hpp"
#include "e2e/road_loop.hpp"
#include "platform/recording.hpp"
#include "program.hpp"
#include "tools/config.hpp"
#include "tools/config_reader.hpp"
#include "vision/hand_tracker.hpp"
#include "velquin_api.hpp"
#include "vision/inference.hpp"
#include "vision/inference_threads.hpp"

namespace {

using namespace velquin;
using Steady = std::chrono::steady_clock;

using bench::median;
using bench::quantile;

// A figure of /proc/self/status in kB (VmHWM: the peak resident memory).
long status_kb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
    return -1;
}

double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void row(const char* what, const std::vector<double>& ms) {
    std::printf("%-52s %10.2f %10.2f %8zu\n", what, median(ms), quantile(ms, 0.9), ms.size());
}

int left_presses(const platform::RecordingPlatform& rec) {
    int n = 0;
    for (const auto& line : rec.log_lines(platform::Layer::virtual_key))
        n += line.find("mouse left dx=0 dy=0 data=0 flags=0x2") != std::string::npos;
    return n;
}

struct Figures {
    std::vector<double> blank_ms, first_hand_ms, tracked_ms, bare_ms, tracker_ms;
    // Per pass: the tracked-hand frames over the bare runs made right after them.
    std::vector<double> pass_ratios;
    std::vector<int> click_lag;
};

// Every frame of the clip through the loop, `passes` times, each pass a fresh start. After each
// frame the bare inference runs once, and a tracker of the hand module's options alone on the
// same (mirrored, RGB) frame, to split the loop's cost into the tracker's and the rest.
Figures run_passes(const std::vector<cv::Mat>& frames, const e2e::ClipPlan& plan, int passes,
                   InferenceModel& bare, const platform::RecordingPlatform& rec) {
    Figures f;
    HandTrackerOptions options;
    options.max_num_hands = shared_config().integer("modules/hand/max_num_hands");
    options.min_detection_confidence = static_cast<float>(shared_config().number("modules/hand/min_detection_confidence"));
    options.min_tracking_confidence = static_cast<float>(shared_config().number("modules/hand/min_tracking_confidence"));
    cv::Mat mirrored, rgb;
    std::vector<HandResult> hands;
    for (int pass = 0; pass < passes; ++pass) {
        auto tracker = create_hand_tracker(e2e::models_dir(), options);
        auto* source = new ScriptedFrameSource();
        VelquinAPI::reset_for_tests();
        VelquinAPI::hide_view();
        VelquinAPI::set_camera_factory(
            [source] { return std::make_unique<Camera>(std::unique_ptr<FrameSource>(source), 640, 480); });
        source->push_frame(frames[0]);  // read when the camera opens, to check it
        VelquinAPI::start();
        int clicked_at = -1;
        std::vector<double> pass_tracked, pass_bare;
        for (int i = 1; i < plan.frames(); ++i) {
            source->push_frame(frames[static_cast<std::size_t>(i)]);
            source->wait_until_waiting();  // the frame is stored: run() finds it ready
            const int presses_before = left_presses(rec);
            const auto start = Steady::now();
            VelquinAPI::run();
            const double run_ms = ms_since(start);
            if (clicked_at < 0 && left_presses(rec) > presses_before) clicked_at = i;

            if (!plan.shows_hand(i))
                f.blank_ms.push_back(run_ms);
            else if (i == plan.blank_before)
                f.first_hand_ms.push_back(run_ms);
            else
                f.tracked_ms.push_back(run_ms);
            const auto bare_start = Steady::now();
            bare.run();
            f.bare_ms.push_back(ms_since(bare_start));
            if (plan.shows_hand(i) && i != plan.blank_before) {
                pass_tracked.push_back(run_ms);
                pass_bare.push_back(f.bare_ms.back());
            }
            cv::flip(frames[static_cast<std::size_t>(i)], mirrored, 1);
            cv::cvtColor(mirrored, rgb, cv::COLOR_BGR2RGB);
            const auto tracker_start = Steady::now();
            tracker->process(rgb, hands);
            if (plan.shows_hand(i) && i != plan.blank_before) f.tracker_ms.push_back(ms_since(tracker_start));
        }
        f.click_lag.push_back(clicked_at < 0 ? -1 : clicked_at - plan.blank_before);
        f.pass_ratios.push_back(median(pass_tracked) / median(pass_bare));
        source->end();
        e2e::stop_from_another_thread();
    }
    VelquinAPI::reset_for_tests();
    return f;
}

int clip_figures(int argc, char** argv) {
    // Set against a bare run on one thread: the trackers run on one thread as well.
    InferenceThreads::instance().set_limit(1);
    if (argc > 1) setenv("VELQUIN_FIXTURES_DIR", argv[1], 1);
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (auto missing = e2e::missing_for_road(/*needs_display=*/false)) {
        std::fprintf(stderr, "main_road_bench: %s\n", missing->c_str());
        return 1;
    }

    try {
        e2e::RoadData data;
        platform::ScopedPlatform<platform::RecordingPlatform> rec;
        load_program();

        // The clip as the tests write it, read back through OpenCV's video reader, so the loop
        // sees the decoded pixels a camera would hand it; decoding itself is left out.
        e2e::ClipPlan plan{.blank_before = 10, .hand_frames = 100, .blank_after = 10, .start_x = -50, .step_x = 1};
        e2e::write_clip(data.clip(), e2e::hand_photo(e2e::photo_path()), plan);
        std::vector<cv::Mat> frames;
        cv::VideoCapture reader(data.clip());
        for (cv::Mat f; reader.read(f);) frames.push_back(f.clone());
        if (static_cast<int>(frames.size()) != plan.frames()) {
            std::fprintf(stderr, "main_road_bench: the clip read back %zu of %d frames\n", frames.size(), plan.frames());
            return 1;
        }

        ThreadPool pool(1);  // the hand module's tracker runs on the calling thread too
        InferenceModel bare(e2e::models_dir() / "hand_landmark_full.tflite", pool, {0, 1, 2});
        std::fill(bare.input(), bare.input() + bare.input_info().size(), 0.5F);
        for (int i = 0; i < 5; ++i) bare.run();

        std::printf("whole road, 640x480 clip frames, %d passes over %d frames; 1 inference thread\n",
                    passes, plan.frames() - 1);
        for (int max_hands : {1, 2}) {
            // With two hands allowed and one shown, the tracker also looks for a second hand every
            // tenth frame, beside the frame's own work.
            Config::instance().get_editor().get_data("modules/hand/max_num_hands") = max_hands;
            const Figures f = run_passes(frames, plan, passes, bare, *rec);
            const double bare_median = median(f.bare_ms);
            const double tracked_median = median(f.tracked_ms);
            std::printf("\nmodules/hand/max_num_hands = %d%s\n", max_hands, max_hands == 2 ? " (as shipped)" : "");
            std::printf("%-52s %10s %10s %8s\n", "", "median ms", "p90 ms", "frames");
            row("bare hand landmark inference (full model)", f.bare_ms);
            row("VelquinAPI::run, hand tracked", f.tracked_ms);
            row("hand tracker alone, hand tracked", f.tracker_ms);
            row("VelquinAPI::run, first hand frame", f.first_hand_ms);
            row("VelquinAPI::run, no hand", f.blank_ms);
            std::printf("tracked-hand frame / bare landmark inference, alternating frame by frame: %.3f; per pass "
                        "%.3f to %.3f (goal <= 1.15)\n",
                        tracked_median / bare_median, *std::min_element(f.pass_ratios.begin(), f.pass_ratios.end()),
                        *std::max_element(f.pass_ratios.begin(), f.pass_ratios.end()));
            std::printf("frames from the first frame showing the gesture to the frame sending the click:");
            for (int lag : f.click_lag) std::printf(lag < 0 ? " none" : " %d", lag);
            std::printf(" (target 0)\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_road_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// One cell of the table, in a process of its own: `warm_up` then `frames` loop steps on one
// scene. Prints "CELL <median> <p90> <frames> threads <per tracker> trackers <n>".
int run_cell(const std::filesystem::path& fixtures, int scene_index, bool one_thread, int frames) {
    const auto all = bench::scenes(fixtures);
    if (scene_index < 0 || scene_index >= static_cast<int>(all.size())) return 1;
    const bench::Scene& scene = all[static_cast<std::size_t>(scene_index)];
    if (one_thread) InferenceThreads::instance().set_limit(1);
    e2e::RoadData data;
    if (scene.person) data.add_body_event();
    platform::ScopedPlatform<platform::RecordingPlatform> rec;
    load_program();
    auto* source = new ScriptedFrameSource();
    VelquinAPI::hide_view();
    VelquinAPI::set_camera_factory(
        [source] { return std::make_unique<Camera>(std::unique_ptr<FrameSource>(source), 640, 480); });
    source->push_frame(scene.frame);
    VelquinAPI::start();
    constexpr int kWarmUp = 30;
    std::vector<double> ms;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        if (i == kWarmUp) std::printf("%s\n", bench::kMeasuring);
        source->push_frame(scene.frame);
        source->wait_until_waiting();
        const auto start = Steady::now();
        VelquinAPI::run();
        if (i >= kWarmUp) ms.push_back(ms_since(start));
    }
    std::printf("CELL %.3f %.3f %zu threads %d trackers %d peak %.1f\n", median(ms), quantile(ms, 0.9), ms.size(),
                InferenceThreads::instance().share(), InferenceThreads::instance().trackers(),
                static_cast<double>(status_kb("VmHWM")) / 1024.0);
    source->end();
    e2e::stop_from_another_thread();
    VelquinAPI::reset_for_tests();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "--cell" && args.size() == 5)
            return run_cell(args[1], std::stoi(args[2]), args[3] == "1", std::stoi(args[4]));
        if (!args.empty() && args[0] == "--table") {
            bench::TableOptions defaults;
            defaults.fixtures = e2e::fixtures_dir();
            const bench::TableOptions options =
                bench::parse_table_options({args.begin() + 1, args.end()}, defaults);
            if (auto missing = e2e::missing_for_road(/*needs_display=*/false)) {
                std::fprintf(stderr, "main_road_bench: %s\n", missing->c_str());
                return 1;
            }
            const int status = bench::pinned_table(
                "loop step (VelquinAPI::run)", "hand + body full", options, [&](std::size_t scene, bool one_thread) {
                    return std::vector<std::string>{"--cell", options.fixtures.string(), std::to_string(scene),
                                                    one_thread ? "1" : "auto", std::to_string(options.frames)};
                });
            std::printf("  one tracked hand, loop over bare: run main_road_bench without --table, goal <= 1.15\n");
            return status;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_road_bench: %s\n", e.what());
        return 1;
    }
    return clip_figures(argc, argv);
}
