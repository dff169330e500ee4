#pragma once
// The tables the shipped body modes are judged by: poses and movements of people.hpp's people,
// read as the program reads them. A held pose goes through the pose classifier with the
// candidates of each shipped mode (its activated exercise states and "idle") and the smoothing;
// a movement, or ten seconds of stillness or everyday movement, goes through the mode's own
// body events in the real model, on a clock stepped at 30 frames a second, with keys recorded
// by the recording back end.
//
// Every row has a goal and a bound. The goal is what the row should reach; the bound holds the
// row at the figure the shipped samples gave with the tables' own seed, less the spread the same
// code gives over other seeds (seeded.cpp), so that a fall fails the row even where the goal is
// not yet met.
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "body_module/classification/pose_classification.hpp"
#include "pose_tables/moves.hpp"

namespace velquin::pose_tables {

using people::Family;
using people::Scene;

// A row's figure, its goal and its bound, as both the tests and `pose_samples --check` report
// them.
struct Figure {
    std::string family, table, mode, row;
    double value = 0.0;    // share of people, draws or frames, 0 to 1
    double goal = 0.0;
    bool at_most = false;  // the value must stay at or below goal and bound
    bool judged = true;    // false: shown for what it is, as the README says
    std::optional<double> bound;  // none: no seeded figure for the row yet
    std::string detail;
    bool met() const { return !judged || (at_most ? value <= goal + 1e-12 : value >= goal - 1e-12); }
    bool within_bound() const {
        return !judged || !bound || (at_most ? value <= *bound + 1e-12 : value >= *bound - 1e-12);
    }
};
std::string describe(const Figure& figure);
// The line that seeded.cpp's table holds for a figure.
std::string seeded_line(const Figure& figure);

// How many people and draws each table takes, and the seed they are drawn with.
struct Sizes {
    int held_draws = 100;       // a held pose: people holding it for ten frames
    int movement_people = 100;  // people making one set
    int everyday_people = 100;  // people keeping still or moving about for `everyday_seconds`
    double everyday_seconds = 10.0;
    std::uint64_t seed = 0;     // 0: the tables' own
};

// A body mode of the data folder, as its events set it up: what its body position offers the
// classifier, and which keys its body events press.
struct BodyMode {
    struct Exercise {
        std::string key;
        int count_to_activate = 1;
        std::set<std::string> states;  // activated
    };
    std::string name;
    std::string exercise_mode;     // what its events write to modules/body/mode
    NameSet candidates;            // its activated states and "idle"
    NameSet events;                // its body events
    std::set<std::string> keys;    // pressed by its exercise, walking and extremity events
    std::string walking_key;       // pressed by walking with no target touched; empty: none
    std::vector<Exercise> exercises;
};

// The modes of the data folder's mode_controller.json that have a body event, in its order. The
// data path and the shared configuration must be that folder's already.
std::vector<BodyMode> body_modes();

// The data folder's modes, settings and events, with the given pose samples.
class Tables {
public:
    explicit Tables(std::shared_ptr<PoseClassification> classifier, Sizes sizes = {});
    ~Tables();
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    // The tables in parts that take about as long as each other, in the order they print:
    //   held_*:     exercise states held, each row's state active in at least its goal's share;
    //   squats_*, marching*, curls: sets counted right within one, marching with its key held;
    //   everyday_*: stillness and everyday movement in every body mode: no key from at least 99 %
    //               of the people over ten seconds, no exercise state in more than 1 % of frames.
    static const std::vector<std::string>& parts();
    static const std::vector<Family>& families();
    // A part's figures for one family, with their bounds from seeded.cpp.
    std::vector<Figure> run(const std::string& part, Family family);

    struct Run;  // one mode's events in a model, frame by frame

private:
    std::vector<Figure> held(const std::string& part, Family family);
    std::vector<Figure> moving(const std::string& part, Family family);
    std::vector<Figure> everyday(const std::string& part, Family family);

    const BodyMode& mode(const std::string& name) const;
    std::uint64_t seed_of(const std::string& text) const;

    std::shared_ptr<PoseClassification> classifier_;
    Sizes sizes_;
    std::vector<BodyMode> modes_;
    double threshold_ = 7.0;
    double ankle_visibility_ = 0.5;

    // The states above the threshold after the frames, with the mode's candidates.
    std::set<std::string> active_after(const std::string& mode, const std::vector<people::Frame>& frames) const;
};

void print_figures(const std::vector<Figure>& figures, std::ostream& out);

// The seeded figure of a row and the spread other seeds give it; none for a row not in the table.
struct Seeded {
    double figure = 0.0, spread = 0.0;
};
std::optional<Seeded> seeded(const std::string& family, const std::string& table, const std::string& mode,
                             const std::string& row);

}  // namespace velquin::pose_tables
