// Writes the placeholder pose sample files: make_pose_samples <data/ml_models/body>.
// They come from hand-made stick figures, not from recordings of people; a user replaces them
// with samples recorded from their own poses.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "pose_figures.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_pose_samples <pose sample folder>\n";
        return 2;
    }
    constexpr int kSamplesPerClass = 12;
    for (const auto& [mode, classes] : velquin::pose_figures::classes_by_mode()) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / mode;
        std::filesystem::create_directories(folder);
        for (const auto& pose_class : classes) {
            std::ofstream out(folder / (pose_class + ".csv"), std::ios::binary);
            for (int v = 0; v < kSamplesPerClass; ++v) {
                char name[64];
                std::snprintf(name, sizeof name, "%s_%02d", pose_class.c_str(), v + 1);
                out << name;
                for (const auto& row : velquin::pose_figures::figure(mode, pose_class, v)) {
                    for (float value : row) {
                        char number[32];
                        std::snprintf(number, sizeof number, ",%.4f", static_cast<double>(value));
                        out << number;
                    }
                }
                out << "\n";
            }
            if (!out) {
                std::cerr << "cannot write " << (folder / (pose_class + ".csv")) << "\n";
                return 1;
            }
        }
    }
    return 0;
}
