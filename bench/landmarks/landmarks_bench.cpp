// Speed and memory of the landmark engine on 640 x 480 frames: bare inference of every model,
// and whole tracker frames (a tracked hand, a frame that needs the palm detector, a tracked
// pose), on one thread and on all of the machine's; with the heap allocations made per frame
// once warm and the peak resident memory with both trackers loaded.
//
//   build/bench/landmarks_bench [models folder] [fixtures folder] [threads of the second pass]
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
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/hand_tracker.hpp"
#include "vision/inference.hpp"
#include "vision/pose_tracker.hpp"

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

struct Figure {
    double median_ms = 0;
    double allocations_per_frame = 0;
};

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
    const long made = g_allocations.load() - before;
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], static_cast<double>(made) / static_cast<double>(times.size())};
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
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    const auto n = static_cast<double>(ta.size());
    return {{ta[ta.size() / 2], static_cast<double>(made_a) / n}, {tb[tb.size() / 2], static_cast<double>(made_b) / n}};
}

long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A photograph fitted into a 640 x 480 RGB frame (letterboxed, black bars).
cv::Mat frame_from(const std::string& file) {
    cv::Mat img = cv::imread(file, cv::IMREAD_UNCHANGED);
    if (img.empty()) return {};
    cv::Mat rgb(img.rows, img.cols, CV_8UC3);
    if (img.channels() == 4) {  // transparent background: composite over white
        for (int y = 0; y < img.rows; ++y)
            for (int x = 0; x < img.cols; ++x) {
                const auto p = img.at<cv::Vec4b>(y, x);
                for (int c = 0; c < 3; ++c)
                    rgb.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>((p[2 - c] * p[3] + 255 * (255 - p[3])) / 255);
            }
    } else {
        cv::cvtColor(img, rgb, cv::COLOR_BGR2RGB);
    }
    img.release();
    const double scale = std::min(640.0 / rgb.cols, 480.0 / rgb.rows);
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
    small.copyTo(frame(cv::Rect((640 - small.cols) / 2, (480 - small.rows) / 2, small.cols, small.rows)));
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::filesystem::path models = argc > 1 ? argv[1] : "data/ml_models";
    const std::filesystem::path fixtures = argc > 2 ? argv[2] : "tests/fixtures";
    const cv::Mat hand_frame = frame_from((fixtures / "hands" / "thumbs-up.png").string());
    const cv::Mat body_frame = frame_from((fixtures / "pose" / "sitting.jpg").string());
    if (hand_frame.empty() || body_frame.empty()) {
        std::fprintf(stderr, "landmarks_bench: photographs not found under %s\n", fixtures.c_str());
        return 1;
    }
    const int machine = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());

    // Memory as the program holds it: one hand tracker and one pose tracker, both warm, before
    // anything else has been loaded.
    double peak_mb = 0;
    try {
        auto hands = create_hand_tracker(models, {.max_num_hands = 2, .num_threads = 1});
        auto pose = create_pose_tracker(models, {.num_threads = 1});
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

    std::printf("640x480 frames; median of up to 40 frames after 3 warm-up frames; allocations counted per frame\n\n");
    std::printf("%-34s %8s %10s %10s %10s\n", "", "threads", "ms/frame", "allocs", "ratio*");

    for (int threads : {1, machine}) {
        try {
            ThreadPool pool(threads);
            for (const char* name : {"palm_detection_lite", "palm_detection_full", "hand_landmark_lite",
                                     "hand_landmark_full", "pose_detection", "pose_landmark_lite",
                                     "pose_landmark_full", "pose_landmark_heavy"}) {
                InferenceModel model(models / (std::string(name) + ".tflite"), pool);
                std::fill(model.input(), model.input() + model.input_info().size(), 0.5F);
                const Figure f = measure([&] { model.run(); });
                std::printf("%-34s %8d %10.2f %10.1f\n", (std::string("bare ") + name).c_str(), threads, f.median_ms,
                            f.allocations_per_frame);
            }

            // A tracked hand against the bare landmark model, timed in turn.
            InferenceModel bare(models / "hand_landmark_full.tflite", pool);
            std::fill(bare.input(), bare.input() + bare.input_info().size(), 0.5F);
            auto tracked = create_hand_tracker(models, {.max_num_hands = 1, .num_threads = threads});
            std::vector<HandResult> hands;
            tracked->process(hand_frame, hands);
            if (hands.size() != 1) std::printf("  (the hand photograph gave %zu hands)\n", hands.size());
            const auto [b, t] = measure_in_turn([&] { bare.run(); }, [&] { tracked->process(hand_frame, hands); });
            std::printf("%-34s %8d %10.2f %10.1f\n", "  bare hand_landmark_full, in turn", threads, b.median_ms,
                        b.allocations_per_frame);
            std::printf("%-34s %8d %10.2f %10.1f %10.3f\n", "hand tracker, hand tracked", threads, t.median_ms,
                        t.allocations_per_frame, t.median_ms / b.median_ms);

            auto detecting = create_hand_tracker(models, {.static_image_mode = true, .max_num_hands = 1,
                                                          .num_threads = threads});
            const Figure d = measure([&] { detecting->process(hand_frame, hands); });
            std::printf("%-34s %8d %10.2f %10.1f\n", "hand tracker, palm detection", threads, d.median_ms,
                        d.allocations_per_frame);

            auto pose = create_pose_tracker(models, {.model_complexity = 1, .num_threads = threads});
            PoseResult result;
            if (!pose->process(body_frame, result)) std::printf("  (the body photograph gave no pose)\n");
            const Figure p = measure([&] { pose->process(body_frame, result); });
            std::printf("%-34s %8d %10.2f %10.1f\n", "pose tracker (full), pose tracked", threads, p.median_ms,
                        p.allocations_per_frame);
            std::printf("\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "landmarks_bench: %s\n", e.what());
            return 1;
        }
    }

    std::printf("* tracked-hand frame over the bare landmark model timed in turn with it (target <= 1.15)\n");
    std::printf("peak resident memory, hand tracker (full) and pose tracker (full) loaded and warm: %.1f MB"
                " (target < 300 MB)\n", peak_mb);
    return 0;
}
