// The program: the dominant-hand dialog, with --calibrate the extremity target calibration,
// then the frame loop until the user closes the window (or a signal asks it to stop).
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "choose_hand.hpp"
#include "program.hpp"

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
    return run_program(*options, [] { ChooseHand().run(); }, std::cerr);
}
