// The program: the dominant-hand dialog, with --calibrate the extremity target calibration,
// then the frame loop until the user closes the window (or a signal asks it to stop).
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "choose_hand.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    using namespace velquin;
    const auto options = parse_program_options(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
    if (!options) return 2;
    // OpenCV's own warnings (a camera index it cannot open) would bury our one clear line.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    return run_program(*options, [] { ChooseHand().run(); }, std::cerr);
}
