// The program as main runs it, under X, for the test that stops it with signals: a blank camera
// at 30 frames a second whose hands, body and speech a scene thread scripts.
//   stop_signal_driver SCENE        (data folder: $VELQUIN_DATA_DIR, its current mode set by the test)
// pinch, touch, pen, walk: a pinch holding the left button, a pinch dragging a touch contact or
// the pen's tip, steps on the spot holding the walking key; dictation: a long text being typed;
// stuck: the recogniser on a block that never ends, so that the program's end waits for it;
// dialog: the dominant-hand dialog, shown no hand; calibration: the target calibration
// (--calibrate), shown no one; camera: a camera that hangs in its open. "ready" on stdout tells
// that the scene is under way where the test cannot see it on the X server.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "body_module/body_landmark_detector.hpp"
#include "body_module/body_module.hpp"
#include "choose_hand.hpp"
#include "e2e/scene.hpp"
#include "hand_module/hand_landmark_detector.hpp"
#include "hand_module/hand_module.hpp"
#include "program.hpp"
#include "speech_module/speech_fixtures.hpp"
#include "velquin_api.hpp"
#include "vision/scripted_trackers.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

using namespace velquin;
using namespace std::chrono_literals;

namespace {

class BlankSource : public FrameSource {
public:
    bool is_opened() const override { return true; }
    void set(int, double) override {}
    bool read(cv::Mat& image) override {
        std::this_thread::sleep_for(33ms);
        image = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
        return true;
    }
    void release() override {}
    std::string describe() const override { return "blank camera"; }
};

void ready() { std::cout << "ready" << std::endl; }

// Its first read never returns.
class HangingSource : public BlankSource {
public:
    bool read(cv::Mat&) override {
        ready();
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable().wait(lock, [] { return false; });
        return false;
    }
};

using e2e::show_body;
using e2e::show_hand;

std::atomic<bool> ended{false};

// Sleeps unless the program has ended; whether it goes on.
bool pause(std::chrono::milliseconds time) {
    for (auto left = time; left > 0ms && !ended; left -= 10ms) std::this_thread::sleep_for(10ms);
    return !ended;
}

// What the scene shows while the program runs, until it ends.
void play(const std::string& scene, testing::SpeechScript& speech) {
    while (!VelquinAPI::get_state())
        if (!pause(10ms)) return;
    if (scene == "pinch") {
        show_hand(e2e::hf::open_hand());
        pause(300ms);
        show_hand(e2e::pinch(e2e::hf::INDEX_TIP));
    } else if (scene == "touch" || scene == "pen") {
        show_hand(e2e::pointing_at(320, 240));
        pause(300ms);
        for (int step = 0; pause(50ms); ++step) show_hand(e2e::pinching_at(220 + 10 * (step % 20), 240));
    } else if (scene == "walk") {
        show_body(e2e::pose_of(e2e::body_points(e2e::standing())));
        pause(300ms);
        for (int step = 0; pause(400ms); ++step) show_body(e2e::pose_of(e2e::body_points(e2e::stepping(step % 2))));
    } else if (scene == "dictation") {
        // Each final text is held as the phrase long enough for the frame loop to read it.
        for (const char* said : {"start dictation", "withheld"}) {
            speech.push(std::string("F:") + said);
            pause(300ms);
        }
        std::string text;
        while (text.size() < 3000) text += "the quick brown fox jumps over the lazy dog ";
        for (int i = 0; i < 20; ++i) speech.push("F:" + text);
    } else if (scene == "stuck") {
        speech.push("H:next mode");
        if (testing::eventually([&] { return speech.is_holding(); })) ready();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: stop_signal_driver SCENE" << std::endl;
        return 2;
    }
    const std::string scene = argv[1];
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    HandModule::kind().own_landmark_detector_class = [] {
        return std::make_unique<HandLandmarkDetector>(
            [](const HandTrackerOptions&) { return std::make_unique<e2e::SceneHandTracker>(); });
    };
    BodyModule::kind().own_landmark_detector_class = [] {
        return std::make_unique<BodyLandmarkDetector>(
            [](const PoseTrackerOptions&) { return std::make_unique<e2e::ScenePoseTracker>(); });
    };
    BodyModule::calibration_factory = [] {
        return std::make_unique<ExtremityTriggerCalibration>(
            std::make_unique<BlankSource>(), std::make_unique<e2e::ScenePoseTracker>(), opencv_window_backend());
    };
    VelquinAPI::set_camera_factory([scene]() -> std::unique_ptr<Camera> {
        if (scene == "camera") return std::make_unique<Camera>(std::make_unique<HangingSource>(), 640, 480);
        return std::make_unique<Camera>(std::make_unique<BlankSource>(), 640, 480);
    });
    VelquinAPI::hide_view();
    // Someone to calibrate on.
    if (scene == "calibration") show_body(e2e::pose_of(e2e::body_points(e2e::standing())));
    testing::ScopedScriptedSpeech speech;
    std::thread player([scene, script = speech.script] {
        try {
            play(scene, *script);
        } catch (const std::exception& e) {
            std::cerr << "stop_signal_driver: " << e.what() << std::endl;
        }
    });

    ProgramOptions options;
    options.calibrate = scene == "calibration";
    auto dialog = [scene] {
        if (scene != "dialog") return;
        ChooseHand(std::make_unique<BlankSource>(), std::make_unique<ScriptedHandTracker>(), opencv_window_backend())
            .run();
    };
    const int status = run_program(options, dialog, std::cerr);
    ended = true;
    player.join();
    return status;
}
