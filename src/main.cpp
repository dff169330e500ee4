// The program: the dominant-hand dialog, with --calibrate the extremity target calibration,
// then the frame loop until the user closes the window.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "choose_hand.hpp"
#include "platform/platform.hpp"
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
    const auto options = parse_program_options(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
    if (!options) return 2;
    // OpenCV's own warnings (a camera index it cannot open) would bury our one clear line.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    int status = 0;
    try {
        // Every screen and cursor coordinate is in physical pixels from here on.
        platform::current_platform().SetProcessDPIAware();
        load_program();
        // No thread of the program's own is running yet.
        start_window_library("velquin");
        ChooseHand().run();
        VelquinAPI::load();
        // After the dialog, which writes the walking targets: calibrated ones are kept.
        if (options->calibrate) calibrate_body_module();
        VelquinAPI::start();
        run_until_stopped(std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "velquin: " << e.what() << std::endl;
        status = 1;
    }
    end_program();
    return status;
}
