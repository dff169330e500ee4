#pragma once
// The pose sample files of every exercise mode, drawn from the body model with a fixed seed, and
// the check a classifier gets before they are written.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "body_module/classification/pose_classification.hpp"

namespace velquin::pose_samples {

inline constexpr std::uint64_t kSeed = 20240915;

// One class of one mode: the generator's <mode>/<pose_class>.csv, or every file of a folder
// that feeds the class (<pose_class>.csv, <pose_class>_calibrated.csv).
struct SampleFile {
    std::string mode;
    std::string pose_class;
    std::string text;              // the generator's rows, each ending in a line break
    std::vector<PoseArray> poses;  // the rows' points as the program reads them back
};

// Every class's rows: the name, then x, y, z of the 33 points, x and y in pixels to 2 decimals,
// z to 4, so the text does not hang on the last bits of the maths library.
std::vector<SampleFile> make_sample_files(std::uint64_t seed = kSeed);

// A class's figures from its mode's other samples, each sample classified as the program does
// (the 10 nearest of every other sample of the mode vote).
struct ClassFigures {
    std::string mode, pose_class;
    int rows = 0;
    double accuracy = 0.0;      // leave-one-out: its own class has the most votes
    double confident = 0.0;     // leave-one-out: its own class has 8 or more of the 10 votes
    double spread = 0.0;        // median distance between two samples of the class
    double nearest_same = 0.0;  // median distance to the nearest sample of the class
    double nearest_other = 0.0; // median distance to the nearest sample of another class
    double closest_other = 0.0; // the least distance to a sample of another class
    std::string closest_class;  // that sample's class
    std::vector<std::pair<std::string, int>> read_as;  // leave-one-out winners, most first
};

struct ProbeFigures {
    std::string mode, description;
    std::vector<std::pair<std::string, int>> read_as;
    int draws = 0;
};

struct CheckResult {
    std::vector<ClassFigures> classes;
    std::vector<ProbeFigures> probes;
    // "a / b": one in twenty or more of the samples of one read as the other.
    std::vector<std::string> inseparable;
    bool accepted = false;  // every class has a leave-one-out accuracy of at least 90 %
};

inline constexpr double kLeastAccuracy = 0.9;

CheckResult check_sample_files(const std::vector<SampleFile>& files, std::uint64_t probe_seed = kSeed + 1);
void print_check(const CheckResult& result, std::ostream& out);

// Checks the files and prints the figures; writes them under folder/<mode>/ only when the check
// accepts them. False when it refuses; RuntimeError when a file cannot be written.
bool write_if_accepted(const std::vector<SampleFile>& files, const std::filesystem::path& folder, std::ostream& out);

// The classes of folder/no_equipment and folder/equipment as the program reads them, the
// generator's classes first in their order, then the others by name; the errors of the
// program's reading (a missing mode folder, a malformed row).
std::vector<SampleFile> read_sample_files(const std::filesystem::path& folder);

// The command: pose_samples FOLDER writes the generator's files there; pose_samples --check
// [FOLDER] checks the generator's output, or the files in FOLDER, and writes nothing. Exit
// status 0, 1 when the check refuses or a file cannot be read or written, 2 for a usage error.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velquin::pose_samples
