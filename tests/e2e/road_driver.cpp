// The program's frame loop with a video file in place of the camera, for the tests that run it
// as a child process:  road_driver [--calibrate] CLIP [--hidden]   (data folder:
// $VELQUIN_DATA_DIR). The dominant-hand dialog is left out: it reads camera 0 itself.
// --calibrate runs the program's extremity target calibration first, on the clip too, its
// countdowns and pauses passing at once; --hidden opens no camera window.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "body_module/body_module.hpp"
#include "body_module/quick_window.hpp"
#include "e2e/clip.hpp"
#include "platform/platform.hpp"
#include "platform/senders.hpp"
#include "program.hpp"
#include "tools/view.hpp"
#include "velquin_api.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}
// Without the table of suppressions used, which would follow the program's own last line.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
    using namespace velquin;
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool calibrate = !args.empty() && args.front() == "--calibrate";
    if (calibrate) args.erase(args.begin());
    const bool hidden = !args.empty() && args.back() == "--hidden";
    if (hidden) args.pop_back();
    if (args.size() != 1) {
        std::cerr << "usage: road_driver [--calibrate] CLIP [--hidden]" << std::endl;
        return 2;
    }
    const std::string clip = args.front();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    int status = 0;
    try {
        platform::current_platform().SetProcessDPIAware();
        load_program();
        if (!hidden) start_window_library("road_driver");
        // One clip frame per loop step, as a camera keeping pace with the loop would give them.
        auto gate = std::make_shared<e2e::FrameGate>(std::chrono::milliseconds(500));
        VelquinAPI::set_camera_factory([clip, gate] {
            return std::make_unique<Camera>(
                std::make_unique<e2e::GatedSource>(std::make_unique<VideoFileSource>(clip), gate), 640, 480);
        });
        VelquinAPI::load();
        if (calibrate) {
            static FakeClock clock;
            BodyModule::calibration_factory = [clip] {
                return std::make_unique<ExtremityTriggerCalibration>(
                    std::make_unique<VideoFileSource>(clip), real_pose_tracker_factory()(body_pose_tracker_options()),
                    std::make_shared<testing::QuickRealWindow>(clock), clock);
            };
            calibrate_body_module();
        }
        if (hidden) VelquinAPI::hide_view();
        gate->permit();
        VelquinAPI::start();
        while (VelquinAPI::get_state()) {
            gate->permit();
            VelquinAPI::run();
        }
    } catch (const std::exception& e) {
        std::cerr << "road_driver: " << e.what() << std::endl;
        status = 1;
    }
    platform::drain_all_senders();
    return status;
}
