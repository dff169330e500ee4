#pragma once
// The pose classes of each exercise mode, as ranges of joint angles: the exercise states of the
// shipped modes and "idle", which holds the poses a person takes between repetitions.
#include <string>
#include <vector>

#include "body_model.hpp"

namespace velquin::pose_samples {

// One kind of pose within a class; its rows are named after it.
struct Family {
    std::string name;
    int rows;
    Pose (*draw)(Random& random, const Body& body);
    Framing framing = Framing::standing;
};

struct PoseClass {
    std::string mode;
    std::string name;
    std::vector<Family> families;
};

// Every class of every mode, in the order the files are written.
const std::vector<PoseClass>& pose_classes();

// A pose a person takes that no class holds, because the embedding cannot tell it from an
// exercise state; the check reports how it reads.
struct Probe {
    std::string mode;
    std::string description;
    Family family;
};

const std::vector<Probe>& probes();

}  // namespace velquin::pose_samples
