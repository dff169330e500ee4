// Model::process_frame on recorded landmarks: two hands, 30 gestures, 40 events, probe detector.
// Prints frames per second and the peak resident memory.
//   build/bench/core_frame_bench [frames]   (default 100000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/probe_modality.hpp"
#include "support/usage.hpp"

using namespace velquin;

namespace {

// Two synthetic recordings, one per hand, are built up front, and gestures over their primitives
// and events over those gestures are registered with the model before the clock starts. The timed
// loop then passes one constant image to process_frame, while the detect callback ignores that
// image and copies in the recorded frame that frame_index selects. The loop and the callback share
// frame_index by reference, so advancing the loop is what moves the hands.
constexpr int kRecordedFrames = 600;
constexpr int kPrimitives = 12;
constexpr int kGestures = 30;
constexpr int kEvents = 40;
// record() indexes this table with a literal 18, so a name added or removed here needs that bound
// changed too.
const char* const kPoints[] = {"wrist",        "thumb_base",   "thumb_upperj", "thumb_tip",
                               "index_base",   "index_upperj", "index_tip",    "middle_base",
                               "middle_upperj", "middle_tip",  "ring_base",    "ring_upperj",
                               "ring_tip",     "pinky_base",   "pinky_upperj", "pinky_tip",
                               "palm_center",  "palm_normal"};

std::string primitive(int k) { return "primitive_" + std::to_string(k); }

// What a hand detector would have stored for one hand in one frame, plus the primitive states
// the probe position reads (each flips with its own period, so gestures begin and end).
using Recording = std::vector<std::vector<std::pair<std::string, Vec3>>>;

Recording record(int hand) {
    Recording frames(kRecordedFrames);
    for (int f = 0; f < kRecordedFrames; ++f) {
        const double t = f / 30.0;
        for (int i = 0; i < 18; ++i) {
            // The hand number shifts only the x phase, so left and right differ in x but share y
            // and z.
            frames[f].emplace_back(kPoints[i], Vec3{0.5 + 0.2 * std::sin(t + i + hand),
                                                    0.5 + 0.2 * std::cos(t + i), 0.01 * i});
        }
        for (int k = 0; k < kPrimitives; ++k) {
            // Half-cycle length in frames: primitive 0 of hand 0 gets 9, so it is on for frames 0
            // to 8 and off for 9 to 17; for hand 1 it gets 12. All primitives start on at frame 0.
            const int period = 9 + 5 * k + 3 * hand;
            const bool on = (f / period) % 2 == 0;
            frames[f].emplace_back(primitive(k), Vec3{on ? 1.0 : 0.0, 0.0, 0.0});
        }
    }
    return frames;
}

long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Skips the six characters of the key; stol then passes over the padding and stops at the
        // unit. Without such a line the result is -1.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"core_frame_bench",
                             "usage: core_frame_bench [FRAMES]\n"
                             "  Model::process_frame on recorded landmarks, FRAMES times (default 100000): frames per\n"
                             "  second and the peak resident memory\n"};
    long frames = 100000;
    if (const auto status = bench::one_count(args, usage, "FRAMES", frames)) return *status;

    const Recording left = record(0), right = record(1);
    long frame_index = 0;
    auto detect = std::make_shared<probe::DetectFunction>(
        [&](RawData& raw_data, const cv::Mat&) {
            // Wraps so that a run longer than the recording replays it: frame 600 reads entry 0
            // again.
            const int f = static_cast<int>(frame_index % kRecordedFrames);
            for (const auto& [name, xyz] : left[f]) raw_data.add_landmark("Left", name, xyz);
            for (const auto& [name, xyz] : right[f]) raw_data.add_landmark("Right", name, xyz);
        });
    auto kind = probe::make_probe_kind("BenchHand", {"Left", "Right"}, detect);

    Model model;
    model.add_module("hand", (*kind)());
    // Gesture g requires one to three primitives with fixed states.
    for (int g = 0; g < kGestures; ++g) {
        PrimitiveSet required;
        // For g = 4, j runs over 0 and 1, requiring primitive_4 true and primitive_9 false. Steps
        // of 5 modulo 12 do not collide within three picks, so no requirement is lost as a
        // duplicate key.
        for (int j = 0; j <= g % 3; ++j) required.emplace(primitive((g * 7 + j * 5) % kPrimitives), (g + j) % 2 == 0);
        model.add_gesture("hand", "gesture_" + std::to_string(g), std::move(required));
    }
    long triggers = 0;
    EventMap events;
    for (int e = 0; e < kEvents; ++e) {
        NameSet used;
        // For e = 5 this picks gesture_25, gesture_28 and gesture_1; the modulo keeps each name
        // among the registered gestures.
        for (int j = 0; j <= e % 3; ++j) used.insert("gesture_" + std::to_string((e * 11 + j * 3) % kGestures));
        auto event = std::make_shared<probe::ProbeEvent>("event_" + std::to_string(e), used, nullptr);
        event->set_trigger_functions({{"fire", [&triggers](const std::vector<Value>&) { ++triggers; }}});
        event->set_bodypart_names({{"Left", "hand"}, {"Right", "hand"}});
        events.emplace("event_" + std::to_string(e), std::move(event));
    }
    model.switch_events({}, events);

    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
    long active_gesture_frames = 0;
    const auto start = std::chrono::steady_clock::now();
    // The index advances only after process_frame returns, so both hands are read from the same
    // recorded frame.
    for (; frame_index < frames; ++frame_index) {
        model.process_frame(frame);
        active_gesture_frames += static_cast<long>(model.active_gestures().size());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("frames: %ld in %.3f s\n", frames, seconds);
    std::printf("frames per second: %.0f\n", frames / seconds);
    std::printf("mean active gestures per frame: %.2f, trigger calls: %ld\n",
                frames ? static_cast<double>(active_gesture_frames) / frames : 0.0, triggers);
    // The kernel's high-water mark covers the whole process, so the recordings and setup count as
    // well as the timed loop.
    std::printf("peak memory (VmHWM): %ld KiB\n", peak_memory_kib());
    return 0;
}
