// What one frame of the running system costs on the whole road, VelquinAPI::run frame by frame
// (hidden view, recording platform back end, the real trackers). `main_road_bench --help` gives
// the usage; each mode is described beside its code below.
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

const char* const kUsage =
    "usage:\n"
    "  main_road_bench [FIXTURES [PASSES]]\n"
    "      the thumbs-up clip through the loop, each frame beside a bare run of the hand landmark model\n"
    "      on the same thread: the tracked-hand frame over the bare run, per pass and in all, and how\n"
    "      many frames the click lags behind the gesture (goal <= 1.15, lag 0)\n"
    "  main_road_bench --table [OPTIONS]\n"
    "      the loop step for each scene (nobody, one hand, two hands: the hand module; a person with one\n"
    "      or two hands: hand and body), each cell a process of its own pinned to a count of cores, with\n"
    "      the threads as the trackers share them and one each, on free cores and beside a CPU hog on\n"
    "      every pinned core; then the goals with their verdicts\n"
    "  main_road_bench --frozen [OPTIONS]\n"
    "      beside a CPU hog on every pinned core, a hand lost and found every 15 frames and the thread\n"
    "      count changing every 45: each run's worst frame against three times its median\n"
    "  main_road_bench --guard [OPTIONS] [--runs N] [--seconds S]\n"
    "      each scene for S seconds (default 60), N times (default 20), on otherwise free cores: how\n"
    "      often a tracker fell back to fewer threads (goal: never)\n"
    "  main_road_bench --help\n"
    "options:\n";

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
    std::printf("%-52s %10.2f %10.2f %10.2f %6d %8zu\n", what, median(ms), quantile(ms, 0.9), bench::highest(ms),
                bench::long_frames(ms), ms.size());
}

int left_presses(const platform::RecordingPlatform& rec) {
    int n = 0;
    for (const auto& line : rec.log_lines(platform::Layer::virtual_key))
        n += line.find("mouse left dx=0 dy=0 data=0 flags=0x2") != std::string::npos;
    return n;
}

struct Figures {
    std::vector<double> blank_ms, first_hand_ms, tracked_ms, bare_ms, tracker_ms;
    // The bare runs made right after the tracked-hand frames, which the ratios set them against.
    std::vector<double> bare_after_tracked_ms;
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
                f.bare_after_tracked_ms.push_back(f.bare_ms.back());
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
            // The tracked frames over the bare runs right after them, in all and per pass: one measure.
            const double ratio = median(f.tracked_ms) / median(f.bare_after_tracked_ms);
            std::printf("\nmodules/hand/max_num_hands = %d%s\n", max_hands, max_hands == 2 ? " (as shipped)" : "");
            std::printf("%-52s %10s %10s %10s %6s %8s\n", "", "median ms", "p90 ms", "worst ms", ">100", "frames");
            row("bare hand landmark inference (full model)", f.bare_ms);
            row("VelquinAPI::run, hand tracked", f.tracked_ms);
            row("hand tracker alone, hand tracked", f.tracker_ms);
            row("VelquinAPI::run, first hand frame", f.first_hand_ms);
            row("VelquinAPI::run, no hand", f.blank_ms);
            std::printf("tracked-hand frame / the bare landmark inference right after it: %.3f; per pass %.3f to "
                        "%.3f; goal <= 1.15: %s\n",
                        ratio, bench::lowest(f.pass_ratios), bench::highest(f.pass_ratios),
                        bench::verdict(ratio <= 1.15));
            std::printf("frames from the first frame showing the gesture to the frame sending the click:");
            bool on_time = true;
            for (int lag : f.click_lag) {
                std::printf(lag < 0 ? " none" : " %d", lag);
                on_time = on_time && lag == 0;
            }
            std::printf("; target 0: %s\n", bench::verdict(on_time));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_road_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The running program on a scripted camera: each step hands it a frame and times one loop step.
class RoadLoop {
public:
    explicit RoadLoop(bool person) {
        if (person) data_.add_body_event();
        load_program();
        source_ = new ScriptedFrameSource();
        VelquinAPI::hide_view();
        VelquinAPI::set_camera_factory(
            [source = source_] { return std::make_unique<Camera>(std::unique_ptr<FrameSource>(source), 640, 480); });
    }
    ~RoadLoop() {
        source_->end();
        e2e::stop_from_another_thread();
        VelquinAPI::reset_for_tests();
    }
    RoadLoop(const RoadLoop&) = delete;
    RoadLoop& operator=(const RoadLoop&) = delete;

    void start(const cv::Mat& frame) {
        source_->push_frame(frame);  // read when the camera opens, to check it
        VelquinAPI::start();
    }
    double step(const cv::Mat& frame) {
        pace_.wait();
        source_->push_frame(frame);
        source_->wait_until_waiting();  // the frame is stored: run() finds it ready
        const auto start = Steady::now();
        VelquinAPI::run();
        return ms_since(start);
    }

private:
    e2e::RoadData data_;
    platform::ScopedPlatform<platform::RecordingPlatform> rec_;
    ScriptedFrameSource* source_ = nullptr;
    bench::FramePace pace_;
};

constexpr int kWarmUp = 30;

std::string sharing_figures() {
    char text[96];
    std::snprintf(text, sizeof(text), " threads %d trackers %d peak %.1f", InferenceThreads::instance().share(),
                  InferenceThreads::instance().trackers(), static_cast<double>(status_kb("VmHWM")) / 1024.0);
    return text;
}

// One cell of the table, in a process of its own: the warm-up, then `frames` loop steps on one
// scene. Prints "CELL <frame figures> threads <per tracker> trackers <n> peak <MB>".
int run_cell(const std::filesystem::path& fixtures, int scene_index, bool one_thread, int frames) {
    const auto all = bench::scenes(fixtures);
    if (scene_index < 0 || scene_index >= static_cast<int>(all.size())) return 1;
    const bench::Scene& scene = all[static_cast<std::size_t>(scene_index)];
    if (one_thread) InferenceThreads::instance().set_limit(1);
    RoadLoop loop(scene.person);
    loop.start(scene.frame);
    std::vector<double> ms;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        if (i == kWarmUp) std::printf("%s\n", bench::kMeasuring);
        const double t = loop.step(scene.frame);
        if (i >= kWarmUp) ms.push_back(t);
    }
    std::printf("CELL %s%s\n", bench::frame_figures(ms).c_str(), sharing_figures().c_str());
    return 0;
}

// Frames between a hand lost and found, and between changes of the thread count, in --frozen.
constexpr int kLostEvery = 15;
constexpr int kLimitEvery = 45;

// One run of --frozen, in a process of its own: the hand shown and gone every kLostEvery frames,
// the trackers held to one thread each and let go again every kLimitEvery frames. Prints
// "CELL <frame figures> over3x <frames over 3 times the median> ... ".
int frozen_cell(const std::filesystem::path& fixtures, int pair_index, int frames) {
    const auto pairs = bench::lost_and_found(fixtures);
    if (pair_index < 0 || pair_index >= static_cast<int>(pairs.size())) return 1;
    const bench::LostAndFound& pair = pairs[static_cast<std::size_t>(pair_index)];
    RoadLoop loop(pair.with_hand.person);
    loop.start(pair.with_hand.frame);
    std::vector<double> ms;
    int limits = 0;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        if (i == kWarmUp) std::printf("%s\n", bench::kMeasuring);
        if (i % kLimitEvery == kLimitEvery - 1) {
            InferenceThreads::instance().set_limit(limits % 2 == 0 ? 1 : 0);
            ++limits;
        }
        const bool shown = (i / kLostEvery) % 2 == 0;
        const double t = loop.step(shown ? pair.with_hand.frame : pair.without.frame);
        if (i >= kWarmUp) ms.push_back(t);
    }
    const double three = 3.0 * median(ms);
    const auto over = std::count_if(ms.begin(), ms.end(), [&](double t) { return t > three; });
    std::printf("CELL %s over3x %ld limits %d%s\n", bench::frame_figures(ms).c_str(), static_cast<long>(over), limits,
                sharing_figures().c_str());
    return 0;
}

// One run of --guard, in a process of its own: one scene for `seconds` after the warm-up, as the
// trackers share the threads. The trackers print their fall-backs.
int guard_cell(const std::filesystem::path& fixtures, int scene_index, double seconds) {
    const auto all = bench::scenes(fixtures);
    if (scene_index < 0 || scene_index >= static_cast<int>(all.size())) return 1;
    const bench::Scene& scene = all[static_cast<std::size_t>(scene_index)];
    RoadLoop loop(scene.person);
    loop.start(scene.frame);
    for (int i = 0; i < kWarmUp; ++i) loop.step(scene.frame);
    std::printf("%s\n", bench::kMeasuring);
    std::vector<double> ms;
    for (const auto start = Steady::now(); ms_since(start) < seconds * 1000.0;) ms.push_back(loop.step(scene.frame));
    std::printf("CELL %s%s\n", bench::frame_figures(ms).c_str(), sharing_figures().c_str());
    return 0;
}

// --frozen: for each count of cores, with a hog on every one, the runs of frozen_cell.
int frozen_table(const bench::TableOptions& options) {
    const auto pairs = bench::lost_and_found(options.fixtures);
    if (pairs.empty()) {
        std::fprintf(stderr, "main_road_bench: the photographs are not under %s\n", options.fixtures.c_str());
        return 1;
    }
    std::printf("loop step (VelquinAPI::run) beside a CPU hog on every pinned core, the hand lost and found every %d "
                "frames, the trackers held to one thread each and let go every %d; %d frames after 30 warm-up "
                "frames, %d round%s\n",
                kLostEvery, kLimitEvery, options.frames, options.repeats, options.repeats == 1 ? "" : "s");
    std::printf("cores used: %s; load average before: %s\n\n", bench::cpu_list(options.cpus).c_str(),
                bench::load_average().c_str());
    std::printf("%-44s %-9s %8s %8s %8s %8s %6s %6s %10s\n", "scene", "cores", "median", "p90", "worst", "worst/med",
                ">3x", ">100", "fall-backs");
    double worst_ratio = 0;
    std::string where;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::string name = pairs[p].with_hand.name + " / " + pairs[p].without.name +
                                 (pairs[p].with_hand.person ? " (hand + body)" : " (hand)");
        for (int n : options.counts) {
            const auto pinned = bench::first_cpus(options.cpus, n);
            for (int round = 0; round < options.repeats; ++round) {
                bench::Cell cell;
                {
                    const bench::Hogs hogs(pinned);
                    cell = bench::parse_cell(bench::run_pinned(
                        pinned, {"--frozen-cell", options.fixtures.string(), std::to_string(p),
                                 std::to_string(options.frames)}));
                }
                if (!cell.ok) {
                    std::printf("%-44s %-9s %8s\n", name.c_str(), bench::cores_text(n).c_str(), "failed");
                    worst_ratio = 1e9;
                    continue;
                }
                const double ratio = cell.figure("max") / cell.median_ms;
                if (ratio > worst_ratio) {
                    worst_ratio = ratio;
                    where = name + " on " + bench::cores_text(n);
                }
                std::printf("%-44s %-9s %8.1f %8.1f %8.1f %8.2f %6.0f %6.0f %10d\n", round == 0 ? name.c_str() : "",
                            bench::cores_text(n).c_str(), cell.median_ms, cell.p90_ms, cell.figure("max"), ratio,
                            cell.figure("over3x"), cell.figure("over100"), cell.fall_backs);
            }
        }
    }
    std::printf("\ngoal: no frame longer than 3 times its run's median: worst %.2f (%s): %s\n", worst_ratio,
                where.c_str(), bench::verdict(worst_ratio <= 3.0));
    std::printf("load average after: %s\n", bench::load_average().c_str());
    return 0;
}

// --guard: each scene, on each count of otherwise free cores, options.runs times for
// options.seconds: the runs in which a tracker fell back, and the fall-backs in all.
int guard_table(const bench::TableOptions& options) {
    const auto all = bench::table_scenes(options.fixtures);
    if (all.empty()) {
        std::fprintf(stderr, "main_road_bench: the photographs are not under %s\n", options.fixtures.c_str());
        return 1;
    }
    std::printf("fall-backs of the trackers on otherwise free cores: each scene %d times for %.0f s after 30 warm-up "
                "frames\ncores used: %s; load average before: %s\n\n",
                options.runs, options.seconds, bench::cpu_list(options.cpus).c_str(), bench::load_average().c_str());
    std::printf("%-44s %-9s %8s %10s %12s %8s %8s %6s\n", "scene", "cores", "threads", "runs", "fell back in",
                "fall-backs", "median", "worst");
    int total = 0, failed = 0;
    for (std::size_t s = 0; s < all.size(); ++s) {
        const std::string name = all[s].name + (all[s].person ? " (hand + body)" : " (hand)");
        for (int n : options.counts) {
            const auto pinned = bench::first_cpus(options.cpus, n);
            int runs = 0, fell = 0, backs = 0, threads = 0;
            std::vector<double> medians, worst;
            for (int r = 0; r < options.runs; ++r) {
                const bench::Cell cell = bench::parse_cell(bench::run_pinned(
                    pinned, {"--guard-cell", options.fixtures.string(), std::to_string(s),
                             std::to_string(options.seconds)}));
                if (!cell.ok) continue;
                ++runs;
                fell += cell.fall_backs > 0;
                backs += cell.fall_backs;
                threads = static_cast<int>(cell.figure("threads"));
                medians.push_back(cell.median_ms);
                worst.push_back(cell.figure("max"));
                // One thread per tracker: there is no pool to judge, and so nothing to run again.
                if (threads == 1) break;
            }
            total += backs;
            std::printf("%-44s %-9s %8d %10d %12d %8d %8.1f %6.0f%s\n", name.c_str(), bench::cores_text(n).c_str(),
                        threads, runs, fell, backs, median(medians), bench::highest(worst),
                        threads == 1 ? "  (one thread each: nothing to judge)" : "");
            const int expected = threads == 1 ? 1 : options.runs;
            if (runs < expected) failed += expected - runs;
        }
    }
    std::printf("\ngoal: no fall-back on otherwise free cores in any scene: %d fall-backs%s: %s\n", total,
                failed > 0 ? (", " + std::to_string(failed) + " runs failed").c_str() : "",
                bench::verdict(total == 0 && failed == 0));
    std::printf("load average after: %s\n", bench::load_average().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"main_road_bench", std::string(kUsage) + bench::kTableUsage};
    if (bench::asks_for_help(args)) return usage.help();
    try {
        if (!args.empty() && args[0] == "--cell" && args.size() == 5)
            return run_cell(args[1], std::stoi(args[2]), args[3] == "1", std::stoi(args[4]));
        if (!args.empty() && args[0] == "--frozen-cell" && args.size() == 4)
            return frozen_cell(args[1], std::stoi(args[2]), std::stoi(args[3]));
        if (!args.empty() && args[0] == "--guard-cell" && args.size() == 4)
            return guard_cell(args[1], std::stoi(args[2]), std::stod(args[3]));
        if (!args.empty() && (args[0] == "--table" || args[0] == "--frozen" || args[0] == "--guard")) {
            bench::TableOptions defaults;
            defaults.fixtures = e2e::fixtures_dir();
            if (args[0] != "--table") defaults.frames = 300;
            if (args[0] == "--guard") defaults.counts = {2, 4, 8};
            const bench::TableOptions options =
                bench::parse_table_options({args.begin() + 1, args.end()}, defaults);
            if (auto missing = e2e::missing_for_road(/*needs_display=*/false)) {
                std::fprintf(stderr, "main_road_bench: %s\n", missing->c_str());
                return 1;
            }
            if (args[0] == "--frozen") return frozen_table(options);
            if (args[0] == "--guard") return guard_table(options);
            const int status = bench::pinned_table(
                "loop step (VelquinAPI::run)", "hand + body full", options, [&](std::size_t scene, bool one_thread) {
                    return std::vector<std::string>{"--cell", options.fixtures.string(), std::to_string(scene),
                                                    one_thread ? "1" : "auto", std::to_string(options.frames)};
                });
            std::printf("  one tracked hand, loop over bare: run main_road_bench without --table, goal <= 1.15\n");
            return status;
        }
        for (const auto& a : args)
            if (a.rfind('-', 0) == 0) return usage.wrong("unknown option " + a);
        if (args.size() > 2) return usage.wrong("two arguments at most");
        if (args.size() == 2 && !bench::whole_number(args[1]))
            return usage.wrong("PASSES is a whole number from 1, not " + args[1]);
    } catch (const bench::UsageError& e) {
        return usage.wrong(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_road_bench: %s\n", e.what());
        return 1;
    }
    return clip_figures(argc, argv);
}
