// The program's frame loop with a video file in place of the camera, for the tests that run it
// as a child process:  road_driver CLIP [--hidden]   (data folder: $VELQUIN_DATA_DIR; --hidden:
// no camera window).
// The dominant-hand dialog is left out: it reads camera 0 itself.
#include <exception>
#include <iostream>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "e2e/clip.hpp"
#include "platform/platform.hpp"
#include "platform/senders.hpp"
#include "program.hpp"
#include "velquin_api.hpp"

// The window library's own helpers (D-Bus, fontconfig) keep allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    using namespace velquin;
    const bool hidden = argc == 3 && std::string(argv[2]) == "--hidden";
    if (argc != 2 && !hidden) {
        std::cerr << "usage: road_driver CLIP [--hidden]" << std::endl;
        return 2;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    int status = 0;
    try {
        platform::current_platform().SetProcessDPIAware();
        load_program();
        // One clip frame per loop step, as a camera keeping pace with the loop would give them.
        auto gate = std::make_shared<e2e::FrameGate>(std::chrono::milliseconds(500));
        const std::string clip = argv[1];
        VelquinAPI::set_camera_factory([clip, gate] {
            return std::make_unique<Camera>(
                std::make_unique<e2e::GatedSource>(std::make_unique<VideoFileSource>(clip), gate), 640, 480);
        });
        VelquinAPI::load();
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
