#pragma once
// The pose sample files of every exercise mode, drawn from the body model with a fixed seed, and
// the check a classifier gets before they are written.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "body_module/classification/pose_classification.hpp"
#include "pose_tables/tables.hpp"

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
// (the 10 nearest of every other sample of the mode vote); for a large class, from some 600 of
// its samples evenly spread over it.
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

// The pose classes a shipped body mode's body position offers the classifier: its activated
// exercise states and "idle", from the samples of its exercise mode.
struct Candidates {
    std::string mode;           // the body mode ("exercise", "walking", ...)
    std::string exercise_mode;  // "no_equipment" or "equipment"
    NameSet classes;
};

// A class's leave-one-out figures when only a shipped mode's candidates vote.
struct ModeFigures {
    std::string mode, pose_class;
    int rows = 0;
    int asked = 0;  // the rows left out in turn
    double accuracy = 0.0;
    double confident = 0.0;
};

struct ProbeFigures {
    std::string mode, description;
    std::vector<std::pair<std::string, int>> read_as;
    int draws = 0;
};

struct CheckResult {
    std::vector<ClassFigures> classes;  // every class of the mode voting
    std::vector<ModeFigures> modes;     // through each shipped mode's candidates
    std::vector<ProbeFigures> probes;
    // "a / b": one in twenty or more of the samples of one read as the other.
    std::vector<std::string> inseparable;
    // Through every shipped mode's candidates, every candidate class has a leave-one-out
    // accuracy of at least 90 %. (squat_up, which no shipped mode activates, is standing in a
    // squat's stance and reads as idle; it is shown, not judged.)
    bool accepted = false;
};

inline constexpr double kLeastAccuracy = 0.9;

CheckResult check_sample_files(const std::vector<SampleFile>& files, const std::vector<Candidates>& shipped,
                               std::uint64_t probe_seed = kSeed + 1);
void print_check(const CheckResult& result, std::ostream& out);

// Checks the files and prints the figures; writes them under folder/<mode>/ only when the check
// accepts them. False when it refuses; RuntimeError when a file cannot be written.
bool write_if_accepted(const std::vector<SampleFile>& files, const std::vector<Candidates>& shipped,
                       const std::filesystem::path& folder, std::ostream& out);

// The classes of folder/no_equipment and folder/equipment as the program reads them, the
// generator's classes first in their order, then the others by name; the errors of the
// program's reading (a missing mode folder, a malformed row).
std::vector<SampleFile> read_sample_files(const std::filesystem::path& folder);

// The candidates of the body modes of the data folder (the data path must be that folder).
std::vector<Candidates> shipped_candidates();

struct RunOptions {
    // The modes, events and settings the check reads samples through.
    std::filesystem::path data = VELQUIN_DATA_FOLDER;
    pose_tables::Sizes sizes;
};

// The command: pose_samples FOLDER writes the generator's files there; pose_samples --check
// [FOLDER] checks the generator's output, or the files in FOLDER, prints the tables of the
// shipped modes (pose_tables) for them and writes nothing. Exit status 0, 1 when the check
// refuses, a table row misses its bound, or a file cannot be read or written, 2 for a usage
// error; --help (or -h) prints the usage alone, status 0.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const RunOptions& options = {});

}  // namespace velquin::pose_samples
