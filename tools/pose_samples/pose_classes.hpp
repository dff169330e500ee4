#pragma once
// The pose classes of each exercise mode, as ranges of joint angles: the exercise states of the
// shipped modes and "idle", which holds the poses a person takes between repetitions.
#include <string>
#include <vector>

#include "body_model.hpp"

namespace velquin::pose_samples {

// One kind of pose within a class; its rows are named after it. A photograph of it is kept
// only when `seen` (if any) finds in it what makes the pose this class's to the camera.
struct Family {
    std::string name;
    int rows;
    Pose (*draw)(Random& random, const Body& body);
    Framing framing = Framing::standing;
    bool (*seen)(const Points& photograph) = nullptr;
};

// People are as likely to lean, turn or step one way as the other: every drawn photograph comes
// with its mirror image, in the same class, or, for a class of one side (a raised left knee), as
// the row of the other side's class named by `mirror_class`, which has no families of its own.
struct PoseClass {
    std::string mode;
    std::string name;
    std::vector<Family> families;
    std::string mirror_class = "";
};

// Every class of every mode, in the order the files are written.
const std::vector<PoseClass>& pose_classes();

// A pose a person takes that no class holds, because the embedding cannot tell it from another
// class; the check reports how it reads, and names the pair when that is not `state`, what the
// pose is.
struct Probe {
    std::string mode;
    std::string description;
    std::string state;
    Family family;
};

const std::vector<Probe>& probes();

}  // namespace velquin::pose_samples
