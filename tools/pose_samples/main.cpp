// Writes the shipped pose samples, or checks them: see pose_samples.hpp and the README.
#include <iostream>
#include <string>
#include <vector>

#include "pose_samples.hpp"

int main(int argc, char** argv) {
    return velquin::pose_samples::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
