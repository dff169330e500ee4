#pragma once
// The tables the shipped body modes are judged by: poses and movements of people.hpp's people,
// read as the program reads them. A held pose goes through the pose classifier with the
// candidates of each shipped mode (its activated exercise states and "idle") and the smoothing;
// a movement or a stillness of seconds goes through the mode's own events in the real model, on
// a clock stepped at 30 frames a second, with keys recorded by the recording back end.
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "body_module/classification/pose_classification.hpp"
#include "pose_tables/moves.hpp"

namespace velquin::pose_tables {

using people::Scene;

// A row's figure and its bound, as both the tests and `pose_samples --check` report them.
struct Figure {
    std::string table, mode, row;
    double value = 0.0;   // share of people or draws, 0 to 1
    double bound = 0.0;
    bool at_most = false;  // the value must stay at or below the bound
    bool judged = true;    // false: shown for what it is, as the README says
    std::string detail;
    bool met() const { return !judged || (at_most ? value <= bound + 1e-12 : value >= bound - 1e-12); }
};
std::string describe(const Figure& figure);

// How many people and draws each table takes.
struct Sizes {
    int held_draws = 100;       // a held pose: people holding it for ten frames
    int movement_people = 100;  // people making one set
    int still_draws = 200;      // stillness, ten frames each
    int still_people = 10;      // stillness through the events, five seconds each
};

// A body mode of the data folder, as its events set it up: what its body position offers the
// classifier, and which keys its exercise and walking events press.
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
    std::set<std::string> keys;    // pressed by its exercise and walking events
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
    //   held_*:   exercise states held, each row's state active in at least its bar of the draws;
    //   squats_*, marching*, curls: sets counted right within one, marching with its key held;
    //   still_*:  stillness and everyday movements in every body mode: no exercise state in more
    //             than 2 % of the draws, no exercise or walking key from anyone over 5 seconds.
    static const std::vector<std::string>& parts();
    std::vector<Figure> run(const std::string& part);

    struct Run;  // one mode's events in a model, frame by frame

private:
    std::vector<Figure> held(const std::string& part);
    std::vector<Figure> moving(const std::string& part);
    std::vector<Figure> still(const std::string& part);

    const BodyMode& mode(const std::string& name) const;

    std::shared_ptr<PoseClassification> classifier_;
    Sizes sizes_;
    std::vector<BodyMode> modes_;
    double threshold_ = 7.0;
    double ankle_visibility_ = 0.5;

    // The states above the threshold after the frames, with the mode's candidates.
    std::set<std::string> active_after(const std::string& mode, const std::vector<PoseResult>& frames) const;
};

void print_figures(const std::vector<Figure>& figures, std::ostream& out);

}  // namespace velquin::pose_tables
