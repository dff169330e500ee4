// Writes the shipped pose samples: pose_samples <pose sample folder>, normally data/ml_models/body.
// With --check it prints the figures and writes nothing.
#include <iostream>
#include <string>

#include "core/errors.hpp"
#include "pose_samples.hpp"

int main(int argc, char** argv) {
    using namespace velquin::pose_samples;
    const bool check_only = argc == 2 && std::string(argv[1]) == "--check";
    if (argc != 2 || (!check_only && argv[1][0] == '-')) {
        std::cerr << "usage: pose_samples <pose sample folder> | --check\n";
        return 2;
    }
    try {
        const auto files = make_sample_files();
        if (check_only) {
            const CheckResult result = check_sample_files(files);
            print_check(result, std::cout);
            return result.accepted ? 0 : 1;
        }
        return write_if_accepted(files, argv[1], std::cout) ? 0 : 1;
    } catch (const velquin::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
