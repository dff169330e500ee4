// Speed and memory of the landmark engine on 640 x 480 frames: bare inference of every model,
// and whole tracker frames (a tracked hand, a frame that needs the palm detector, a tracked
// pose), on one thread and on a tracker's most; with the heap allocations made per frame once
// warm and the peak resident memory with both trackers loaded. `landmarks_bench --help` gives
// the usage.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/worker.hpp"
#include "support/pinned_runs.hpp"
#include "support/scenes.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/inference.hpp"
#include "vision/inference_threads.hpp"
#include "vision/pose_tracker.hpp"
#include "vision/tracker_stats.hpp"

// Every heap allocation of the process passes through here (the libraries' too), so the count
// covers the inference engine and OpenCV as well as our own code.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
static std::atomic<long> g_allocations{0};

extern "C" void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void* memalign(size_t a, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(a, n);
}
extern "C" void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
extern "C" int posix_memalign(void** out, size_t a, size_t n) {
    *out = memalign(a, n);
    return *out != nullptr ? 0 : 12;
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

using namespace velquin;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage:\n"
    "  landmarks_bench [MODELS [FIXTURES [THREADS]]]\n"
    "      bare inference of every model and whole tracker frames, on one thread and on THREADS\n"
    "      (default 4): median, p90, worst frame, frames over 100 ms, heap allocations per frame; a\n"
    "      tracked hand over the bare landmark model timed in turn with it (goal <= 1.15); the peak\n"
    "      memory of both trackers loaded (goal < 250 MB)\n"
    "  landmarks_bench --table [OPTIONS]\n"
    "      the trackers alone, as the modules drive them (room for two hands; with a person the hand and\n"
    "      pose trackers side by side on threads of their own), each cell a process of its own pinned to\n"
    "      a count of cores, with the threads as the trackers share them and one each, on free cores and\n"
    "      beside a CPU hog on every pinned core; then the goals with their verdicts\n"
    "  landmarks_bench --help\n"
    "options:\n";

struct Figure {
    double median_ms = 0;
    double p90_ms = 0;
    double worst_ms = 0;
    int long_frames = 0;
    double allocations_per_frame = 0;
};

Figure figure_of(const std::vector<double>& times, long allocations) {
    return {bench::median(times), bench::quantile(times, 0.9), bench::highest(times), bench::long_frames(times),
            static_cast<double>(allocations) / static_cast<double>(times.size())};
}

// Median time of up to 40 calls (fewer when they take over 4 s in all, at least 5) after 3
// untimed ones, and the allocations the timed calls made.
Figure measure(const std::function<void()>& step) {
    for (int i = 0; i < 3; ++i) step();
    std::vector<double> times;
    times.reserve(40);
    double total = 0;
    const long before = g_allocations.load();
    while (times.size() < 40 && (times.size() < 5 || total < 4000.0)) {
        const auto start = Clock::now();
        step();
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.push_back(t);
        total += t;
    }
    return figure_of(times, g_allocations.load() - before);
}

// The same for two steps taken in turn, so that both see the same load on a busy machine.
std::pair<Figure, Figure> measure_in_turn(const std::function<void()>& a, const std::function<void()>& b) {
    for (int i = 0; i < 3; ++i) a(), b();
    std::vector<double> ta, tb;
    ta.reserve(60);
    tb.reserve(60);
    double total = 0;
    long made_a = 0, made_b = 0;
    while (ta.size() < 60 && (ta.size() < 5 || total < 6000.0)) {
        for (int k = 0; k < 2; ++k) {
            const long before = g_allocations.load();
            const auto start = Clock::now();
            (k == 0 ? a : b)();
            const double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (k == 0 ? made_a : made_b) += g_allocations.load() - before;
            (k == 0 ? ta : tb).push_back(t);
            total += t;
        }
    }
    return {figure_of(ta, made_a), figure_of(tb, made_b)};
}

long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A photograph fitted into a 640 x 480 RGB frame (letterboxed, black bars).
cv::Mat frame_from(const std::filesystem::path& file) {
    const cv::Mat bgr = bench::photo_over_white(file);
    if (bgr.empty()) return {};
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const double scale = std::min(640.0 / rgb.cols, 480.0 / rgb.rows);
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
    small.copyTo(frame(cv::Rect((640 - small.cols) / 2, (480 - small.rows) / 2, small.cols, small.rows)));
    return frame;
}

void row(const char* what, int threads, const Figure& f) {
    std::printf("%-34s %8d %10.2f %10.2f %10.2f %6d %10.1f", what, threads, f.median_ms, f.p90_ms, f.worst_ms,
                f.long_frames, f.allocations_per_frame);
}

// One cell of the table, in a process of its own: the trackers with the modules' options on one
// scene, `frames` frames after 30 warm-up ones. Prints "CELL <median> <p90> <frames> ...".
int run_cell(const std::filesystem::path& models, const std::filesystem::path& fixtures, int scene_index,
             bool one_thread, int frames) {
    const auto all = bench::scenes(fixtures);
    if (scene_index < 0 || scene_index >= static_cast<int>(all.size())) return 1;
    const bench::Scene& scene = all[static_cast<std::size_t>(scene_index)];
    if (one_thread) InferenceThreads::instance().set_limit(1);
    // As the camera and the detectors hand it over: mirrored, RGB.
    cv::Mat mirrored, rgb;
    cv::flip(scene.frame, mirrored, 1);
    cv::cvtColor(mirrored, rgb, cv::COLOR_BGR2RGB);
    auto hands = create_hand_tracker(models, {.max_num_hands = 2});
    std::unique_ptr<PoseTracker> pose;
    if (scene.person) pose = create_pose_tracker(models, {.min_detection_confidence = 0.6F, .min_tracking_confidence = 0.6F});
    std::vector<HandResult> found;
    PoseResult body;
    bool person = false;
    // With a person, each tracker on a worker of its own, as the model runs two modules.
    Worker hand_worker("hands", [&] { hands->process(rgb, found); });
    Worker pose_worker("pose", [&] { person = pose->process(rgb, body); });
    auto step = [&] {
        if (!pose) {
            hands->process(rgb, found);
            return;
        }
        hand_worker.start();
        pose_worker.start();
        for (Worker* w : {&hand_worker, &pose_worker})
            if (std::exception_ptr error = w->wait()) std::rethrow_exception(error);
    };
    constexpr int kWarmUp = 30;
    std::vector<double> ms;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        if (i == kWarmUp) std::printf("%s\n", bench::kMeasuring);
        const auto start = Clock::now();
        step();
        if (i >= kWarmUp) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("CELL %s hands %zu of %d person %d of %d threads %d/%d peak %.1f\n", bench::frame_figures(ms).c_str(),
                found.size(), scene.hands, person ? 1 : 0, scene.person ? 1 : 0, inference_threads(*hands),
                pose ? inference_threads(*pose) : 0, static_cast<double>(peak_rss_kb()) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"landmarks_bench", std::string(kUsage) + bench::kTableUsage};
    if (bench::asks_for_help(args)) return usage.help();
    try {
        if (!args.empty() && args[0] == "--cell" && args.size() == 6)
            return run_cell(args[1], args[2], std::stoi(args[3]), args[4] == "1", std::stoi(args[5]));
        if (!args.empty() && args[0] == "--table") {
            const bench::TableOptions options = bench::parse_table_options({args.begin() + 1, args.end()}, {});
            return bench::pinned_table("tracker frames", "hand + pose", options, [&](std::size_t scene, bool one_thread) {
                return std::vector<std::string>{"--cell", options.models.string(), options.fixtures.string(),
                                                std::to_string(scene), one_thread ? "1" : "auto",
                                                std::to_string(options.frames)};
            });
        }
        for (const auto& a : args)
            if (a.rfind('-', 0) == 0) return usage.wrong("unknown option " + a);
        if (args.size() > 3) return usage.wrong("three arguments at most");
        if (args.size() == 3 && !bench::whole_number(args[2]))
            return usage.wrong("THREADS is a whole number from 1, not " + args[2]);
    } catch (const bench::UsageError& e) {
        return usage.wrong(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "landmarks_bench: %s\n", e.what());
        return 1;
    }
    const std::filesystem::path models = argc > 1 ? argv[1] : "data/ml_models";
    const std::filesystem::path fixtures = argc > 2 ? argv[2] : "tests/fixtures";
    const cv::Mat hand_frame = frame_from(fixtures / "hands" / "thumbs-up.png");
    const cv::Mat body_frame = frame_from(fixtures / "pose" / "sitting.jpg");
    if (hand_frame.empty() || body_frame.empty()) {
        std::fprintf(stderr, "landmarks_bench: photographs not found under %s\n", fixtures.c_str());
        return 1;
    }
    const int most = argc > 3 ? std::atoi(argv[3]) : InferenceThreads::kMostPerTracker;

    // Memory as the program holds it: one hand tracker and one pose tracker with their threads as
    // they share them (the hand tracker then loads the landmark model twice, for two hands side by
    // side), both warm, before anything else has been loaded.
    double peak_mb = 0;
    try {
        auto hands = create_hand_tracker(models, {.max_num_hands = 2});
        auto pose = create_pose_tracker(models);
        std::vector<HandResult> h;
        PoseResult p;
        for (int i = 0; i < 3; ++i) {
            hands->process(hand_frame, h);
            pose->process(body_frame, p);
        }
        peak_mb = static_cast<double>(peak_rss_kb()) / 1024.0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "landmarks_bench: %s\n", e.what());
        return 1;
    }

    std::printf("640x480 frames; median, p90, worst and frames over 100 ms of up to 40 frames after 3 warm-up frames; "
                "allocations counted per frame\n\n");
    double worst_ratio = 0;
    std::printf("%-34s %8s %10s %10s %10s %6s %10s %10s\n", "", "threads", "median ms", "p90 ms", "worst ms", ">100",
                "allocs", "ratio*");

    for (int threads : {1, most}) {
        try {
            ThreadPool pool(threads);
            for (const char* name : {"palm_detection_lite", "palm_detection_full", "hand_landmark_lite",
                                     "hand_landmark_full", "pose_detection", "pose_landmark_lite",
                                     "pose_landmark_full", "pose_landmark_heavy"}) {
                InferenceModel model(models / (std::string(name) + ".tflite"), pool);
                std::fill(model.input(), model.input() + model.input_info().size(), 0.5F);
                const Figure f = measure([&] { model.run(); });
                row((std::string("bare ") + name).c_str(), threads, f);
                std::printf("\n");
            }

            // A tracked hand against the bare landmark model, timed in turn.
            InferenceModel bare(models / "hand_landmark_full.tflite", pool);
            std::fill(bare.input(), bare.input() + bare.input_info().size(), 0.5F);
            auto tracked = create_hand_tracker(models, {.max_num_hands = 1, .num_threads = threads});
            std::vector<HandResult> hands;
            tracked->process(hand_frame, hands);
            if (hands.size() != 1) std::printf("  (the hand photograph gave %zu hands)\n", hands.size());
            // Rounds of frames in turn with the bare model: the ratio of each round, for its spread.
            std::vector<double> ratios;
            Figure b, t;
            for (int round = 0; round < 5; ++round) {
                std::tie(b, t) = measure_in_turn([&] { bare.run(); }, [&] { tracked->process(hand_frame, hands); });
                ratios.push_back(t.median_ms / b.median_ms);
            }
            row("  bare hand_landmark_full, in turn", threads, b);
            std::printf("\n");
            row("hand tracker, hand tracked", inference_threads(*tracked), t);
            std::printf(" %10.3f (rounds %.3f to %.3f)\n", bench::median(ratios), bench::lowest(ratios),
                        bench::highest(ratios));
            worst_ratio = std::max(worst_ratio, bench::median(ratios));
            tracked.reset();  // each tracker alone: the next one gets the whole share

            auto detecting = create_hand_tracker(models, {.static_image_mode = true, .max_num_hands = 1,
                                                          .num_threads = threads});
            const Figure d = measure([&] { detecting->process(hand_frame, hands); });
            row("hand tracker, palm detection", inference_threads(*detecting), d);
            std::printf("\n");
            detecting.reset();

            auto pose = create_pose_tracker(models, {.model_complexity = 1, .num_threads = threads});
            PoseResult result;
            if (!pose->process(body_frame, result)) std::printf("  (the body photograph gave no pose)\n");
            const Figure p = measure([&] { pose->process(body_frame, result); });
            row("pose tracker (full), pose tracked", inference_threads(*pose), p);
            std::printf("\n");
            std::printf("\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "landmarks_bench: %s\n", e.what());
            return 1;
        }
    }

    std::printf("* tracked-hand frame over the bare landmark model timed in turn with it, frame by frame: the median of "
                "5 rounds, their lowest and highest; goal <= 1.15: %s\n",
                bench::verdict(worst_ratio <= 1.15));
    std::printf("peak resident memory, hand tracker (full, two hands) and pose tracker (full) loaded and warm: %.1f MB;"
                " goal < 250 MB: %s\n",
                peak_mb, bench::verdict(peak_mb < 250));
    return 0;
}
