// Writes the placeholder pose sample files: make_pose_samples <data/ml_models/body>.
// They come from hand-made stick figures, not from recordings of people; a user replaces them
// with samples recorded from their own poses.
#include <iostream>

#include "pose_figures.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_pose_samples <pose sample folder>\n";
        return 2;
    }
    if (!velquin::pose_figures::write_samples(argv[1])) {
        std::cerr << "cannot write the pose samples under " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
