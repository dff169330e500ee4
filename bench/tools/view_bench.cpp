// Per-frame cost of the overlays (a hidden view, every overlay showing something) and how soon
// Camera::read hands over a frame once the capture thread has stored it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/clock.hpp"
#include "support/usage.hpp"
#include "tools/camera.hpp"
#include "tools/view.hpp"

using namespace velquin;

namespace {

// Readings are taken as seconds, since the differences are multiplied by 1000 to print
// milliseconds; a monotonic clock keeps a change of the system time out of them.
double now() { return Clock::system().monotonic(); }

void bench_overlays() {
    ConfigReader config = document_config_reader(
        {{"general", {{"camera", {{"camera_w", 640}, {"camera_h", 480}}}, {"view", {{"window_name", "bench"}}}}},
         {"modules", {{"hand", {{"dom_hand", "Right"}}}}},
         {"events", {{"keyboard", {{"default_transparency", 0.6}}}}}});
    View view(true, true, config);
    Value buttons = Value::object();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 10; ++col) {
            // Ids are "row,col" from zero, so "1,1" below is the key at x 80, y 160. Keys 55 wide
            // at steps of 60 leave gaps of 5, and the last one ends at 615, 335, inside the 640 x
            // 480 frame.
            std::string id = std::to_string(row) + "," + std::to_string(col);
            buttons[id] = {{"text", "K"}, {"x", 20 + col * 60}, {"y", 100 + row * 60}, {"width", 55},
                           {"height", 55}, {"font_size", 1.0}, {"bg_colour", {80, 80, 80}}};
        }
    view.update_display_element("in_air_keyboard_element",
                                {{"buttons", buttons}, {"hovered_keys", {"1,1"}}, {"clicked_keys", {"1,1"}}});
    view.update_display_element("area_of_interest_element", {{"width_spacing", 0.5}, {"height_spacing", 0.5}});
    view.update_display_element("nose_box_display_element",
                                {{"nose_box_size", 0.1}, {"nose_point", {0.6, 0.45}}, {"nose_box_centre", {0.5, 0.5}}});
    view.update_display_element("active_mode_name", {{"name", "mouse_mode"}});
    view.update_display_element("transcribe_element", {{"transcribing", true}});
    view.update_display_element("exercise_display_element", {{"exericses_repeats_dict", {{"squat", 3}, {"walk", 7}}}});
    view.update_display_element("extremity_circles_element",
                                {{"extremity_circles_dict", {{"a", {{100, 100}, true, 2}}, {"b", {{500, 100}, false, 0}}}}});
    cv::Mat source(480, 640, CV_8UC3, cv::Scalar(90, 120, 150));
    const int frames = 500;
    double start = now();
    for (int i = 0; i < frames; ++i) {
        // Each pass starts from an unpainted copy, so overlays do not pile up from one frame to
        // the next.
        cv::Mat frame = source.clone();
        view.draw_display_elements(frame);
    }
    double per_frame = (now() - start) / frames;
    std::printf("overlays: %.3f ms per 640x480 frame (40 keys, 7 overlays)\n", per_frame * 1000);
}

void bench_read_latency() {
    // Camera takes over the source, so a plain pointer is kept to go on feeding it; it may be used
    // only while the camera holds the source.
    auto owned = std::make_unique<ScriptedFrameSource>();
    ScriptedFrameSource* source = owned.get();
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
    source->push_frame(image);
    Camera camera(std::move(owned), 640, 480);
    const int frames = 100;
    double worst = 0, total = 0;
    for (int i = 0; i < frames; ++i) {
        source->wait_until_waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the reader is mid-step
        // The clock starts before the push, so the latency also includes the time push_frame
        // itself takes.
        double pushed = now();
        source->push_frame(image);
        camera.read();
        double latency = now() - pushed;
        worst = std::max(worst, latency);
        total += latency;
    }
    std::printf("read: %.2f ms mean, %.2f ms worst from store to hand-over (polls every 10 ms)\n",
                total / frames * 1000, worst * 1000);
    // Closing runs on its own thread so that this one can keep pushing frames until the source
    // reports its release. The join must follow, because the thread uses camera by reference and a
    // std::thread destroyed while joinable ends the program.
    std::thread closer([&] { camera.close(); });
    while (!source->released()) {
        source->push_frame(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    closer.join();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"tools_view_bench",
                             "usage: tools_view_bench\n"
                             "  the per-frame cost of the overlays on a hidden view, and how soon Camera::read hands\n"
                             "  over a frame once the capture thread has stored it\n"};
    // Help is looked for first, so "--help extra" still prints the usage with status 0.
    if (bench::asks_for_help(args)) return usage.help();
    if (!args.empty()) return usage.wrong("no arguments are taken, not " + args[0]);
    bench_overlays();
    bench_read_latency();
}
