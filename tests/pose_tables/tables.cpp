#include "pose_tables/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <streambuf>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "body_module/body_module.hpp"
#include "body_module/extremity_trigger_calibration.hpp"
#include "core/model.hpp"
#include "event_mapper.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "platform/recording.hpp"
#include "platform/senders.hpp"
#include "tools/config.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin::pose_tables {

using namespace people;

namespace {

constexpr double kFrameTime = 1.0 / 30.0;
const std::set<std::string> kBodyEventTypes{"ExerciseEvent", "ExtremityTriggerEvent", "ExtremityWalkingEvent",
                                             "GamingExtremityWalkingEvent"};

Value read_data_file(const std::string& name) {
    std::ifstream in(get_data_path() + "/" + name);
    return Value::parse(in);
}

std::uint64_t fnv(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Points as the body landmark detector stores them: pixels, raw depth.
PoseArray pixels_of(const PoseResult& r) {
    PoseArray out(33);
    for (std::size_t i = 0; i < 33; ++i)
        out[i] = {r.landmarks[i].x * static_cast<float>(kWidth), r.landmarks[i].y * static_cast<float>(kHeight),
                  r.landmarks[i].z};
    return out;
}

// The program's chatter (each body gesture made prints a line) kept out of the tables' output.
class Quiet {
public:
    Quiet() : saved_(std::cout.rdbuf(&null_)) {}
    ~Quiet() { std::cout.rdbuf(saved_); }

private:
    struct Null : std::streambuf {
        int overflow(int c) override { return c; }
    } null_;
    std::streambuf* saved_;
};

// The body landmark detector with whatever the run has put before it as the tracker's pose
// (there is no picture to convert).
class FedDetector : public BodyLandmarkDetector {
public:
    explicit FedDetector(std::shared_ptr<std::optional<PoseResult>> slot)
        : BodyLandmarkDetector([](const PoseTrackerOptions&) { return std::make_unique<NoTracker>(); }),
          slot_(std::move(slot)) {}
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override {
        record(raw_data, *slot_ ? &**slot_ : nullptr, image.cols, image.rows);
    }

private:
    struct NoTracker : PoseTracker {
        using PoseTracker::process;
        bool process(const cv::Mat&, PoseResult&) override { return false; }
    };
    std::shared_ptr<std::optional<PoseResult>> slot_;
};

std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * share);
    return text;
}

}  // namespace

std::string describe(const Figure& f) {
    char line[640];
    const std::string bound = f.bound ? std::string(f.at_most ? "<= " : ">= ") + percent(*f.bound) : "no bound";
    std::snprintf(line, sizeof line, "%-9s %-10s %-25s %-52s %7s  goal %s %7s  %-8s %-13s %s", f.family.c_str(),
                  f.table.c_str(), f.mode.c_str(), f.row.c_str(), percent(f.value).c_str(), f.at_most ? "<=" : ">=",
                  percent(f.goal).c_str(), !f.judged ? "shown" : f.met() ? "met" : "NOT MET", bound.c_str(),
                  f.detail.c_str());
    return std::string(line) + (f.within_bound() ? "" : "   FELL");
}

std::string seeded_line(const Figure& f) {
    char line[512];
    std::snprintf(line, sizeof line, "{\"%s\", \"%s\", \"%s\", \"%s\", %.6f},", f.family.c_str(), f.table.c_str(),
                  f.mode.c_str(), f.row.c_str(), f.value);
    return line;
}

void print_figures(const std::vector<Figure>& figures, std::ostream& out) {
    for (const auto& f : figures) out << describe(f) << "\n";
}

// The target of each calibrated trigger for one person, in pixels.
using Targets = std::map<std::string, std::array<int, 2>>;

// The targets in the shared configuration while a person plays; the shipped ones after.
class Calibrated {
public:
    explicit Calibrated(const Targets& targets) {
        for (const auto& [name, at] : targets) {
            const std::string path = "body_gestures/extremity_triggers/" + name + "/coordinates";
            saved_.emplace_back(path, shared_config().value(path));
            Config::instance().get_editor().get_data(path) = Value::array({at[0], at[1]});
        }
    }
    ~Calibrated() {
        for (const auto& [path, value] : saved_) Config::instance().get_editor().get_data(path) = value;
    }
    Calibrated(const Calibrated&) = delete;
    Calibrated& operator=(const Calibrated&) = delete;

private:
    std::vector<std::pair<std::string, Value>> saved_;
};

// Where each trigger the calibration covers (modules/body/calibrate_triggers) lands for the
// scene's person; a trigger whose point the camera does not see, or whose new target the
// calibration refuses as too near where the point rests, keeps the shipped target.
Targets calibrate(const Scene& scene, Dice& d) {
    Targets targets;
    const Value selected = shared_config().value("modules/body/calibrate_triggers/selected_triggers_to_calibrate");
    const auto radius = static_cast<double>(shared_config().integer("modules/body/extremity_circle_radius"));
    for (const auto& name : selected) {
        const std::string trigger = name.get<std::string>();
        const auto at = calibrated_target(scene, d, shared_config().text("body_gestures/extremity_triggers/" + trigger + "/landmark"));
        if (!at) continue;
        const std::array<int, 2> target{static_cast<int>(at->target[0]), static_cast<int>(at->target[1])};
        if (at->rest && !ExtremityTriggerCalibration::clear_of_rest({target[0], target[1]}, *at->rest, radius)) continue;
        targets[trigger] = target;
    }
    return targets;
}

// One mode's body events in a model of their own, on a clock of their own; keys go to the
// recording back end.
struct Tables::Run {
    Run(Tables& tables, const std::string& mode)
        : slot(std::make_shared<std::optional<PoseResult>>()),
          handlers([](const std::optional<std::string>&) {},
                   ViewAccess([] { return std::pair<int, int>{kHeight, kWidth}; }, [](const std::string&, const Value&) {})),
          mapper(handlers, context()),
          image(kHeight, kWidth, CV_8UC3, cv::Scalar(0, 0, 0)) {
        events = tables.mode(mode).events;
        classifier = tables.classifier_;
        for (const auto& state : tables.mode(mode).candidates)
            if (state != "idle") exercise_states.insert(state);
    }

    EventContext context() {
        EventContext ctx;
        ctx.clock = &clock;
        ctx.config = [](const std::string& path) { return shared_config().value(path); };
        return ctx;
    }

    struct Played {
        std::vector<std::set<std::string>> down;    // the keys down after each frame
        std::vector<std::set<std::string>> states;  // the exercise states true in each frame
        std::map<std::string, int> presses;         // key -> times it went down
    };

    // The exercise states the body position of the frame just processed holds true.
    std::set<std::string> states_now() const {
        std::set<std::string> now;
        const auto module = model.modules().find("body");
        if (module == model.modules().end()) return now;
        const auto& trackers = module->second->get_position_trackers();
        const auto tracker = trackers.find("body");
        if (tracker == trackers.end() || !tracker->second->get_current_position()) return now;
        const auto position = tracker->second->get_current_position();
        for (const auto& state : exercise_states)
            if (position->get_primitive(state).value_or(false)) now.insert(state);
        return now;
    }

    // One person's frames, with the mode's events made afresh and a new smoothing window, and
    // the targets this person calibrated.
    Played play(const std::vector<people::Frame>& frames, const Targets& targets = {}) {
        Played played;
        const Quiet quiet;
        const Calibrated calibrated(targets);
        // This run's recording back end, installed while it plays: the handlers keep the one
        // they were made with.
        struct Installed {
            explicit Installed(std::unique_ptr<platform::Platform>& own) : own_(own), previous_(platform::install_platform(std::move(own))) {}
            ~Installed() { own_ = platform::install_platform(std::move(previous_)); }
            std::unique_ptr<platform::Platform>& own_;
            std::unique_ptr<platform::Platform> previous_;
        } installed(platform);
        // The body module the events bring in reads this run's poses.
        const LandmarkDetectorClass saved = BodyModule::kind().own_landmark_detector_class;
        auto fed = slot;
        BodyModule::kind().own_landmark_detector_class = [fed] { return std::make_unique<FedDetector>(fed); };
        BodyPosition::pose_classification = classifier;
        BodyModule::kind().own_pre_initialized = true;
        BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
        mapper.switch_events_in_model(model, {}, events);
        std::set<std::string> down;
        auto follow_keys = [&] {
            platform::drain_all_senders();
            for (const auto& entry : rec->log()) {
                if (entry.operation == "key_down") {
                    if (down.insert(entry.key).second) ++played.presses[entry.key];
                } else if (entry.operation == "key_up") {
                    down.erase(entry.key);
                }
            }
            rec->clear_log();
        };
        follow_keys();
        for (const auto& frame : frames) {
            *slot = frame.pose;
            clock.advance(kFrameTime);
            model.process_frame(image);
            follow_keys();
            played.down.push_back(down);
            played.states.push_back(states_now());
        }
        mapper.switch_events_in_model(model, events, {});
        // A frame passes before the next person, as in the program between two mode changes:
        // it ends the gestures the removed events left active.
        slot->reset();
        clock.advance(kFrameTime);
        model.process_frame(image);
        follow_keys();
        BodyModule::kind().own_landmark_detector_class = saved;
        return played;
    }

    std::shared_ptr<PoseClassification> classifier;
    std::unique_ptr<platform::Platform> platform = std::make_unique<platform::RecordingPlatform>();
    platform::RecordingPlatform* rec = static_cast<platform::RecordingPlatform*>(platform.get());
    FakeClock clock;
    std::shared_ptr<std::optional<PoseResult>> slot;
    GestureEventHandlers handlers;
    EventMapper mapper;
    Model model;
    NameSet events;
    std::set<std::string> exercise_states;
    cv::Mat image;
};

std::vector<BodyMode> body_modes() {
    const Value modes = read_data_file("mode_controller.json");
    const Value events_file = read_data_file("events.json");
    const Value gestures = read_data_file("gestures.json");
    std::vector<BodyMode> found;
    for (const auto& [name, events] : modes["modes"].items()) {
        BodyMode mode;
        mode.name = name;
        mode.candidates = {"idle"};
        mode.exercise_mode = "no_equipment";
        bool body = false;
        for (const auto& event_name : events) {
            const Value& event = events_file[event_name.get<std::string>()];
            const std::string type = event["type"].get<std::string>();
            if (!kBodyEventTypes.contains(type)) continue;
            body = true;
            mode.events.insert(event_name.get<std::string>());
            // The body gestures the event watches require these primitives.
            NameSet watched;
            if (type == "ExerciseEvent") {
                mode.exercise_mode = event["args"]["mode"].get<std::string>();
                const std::string path = "body_gestures/exercises/" + mode.exercise_mode + "/" +
                                         event["args"]["exercise_name"].get<std::string>();
                BodyMode::Exercise exercise{shared_config().text(path + "/key"),
                                            shared_config().integer(path + "/count_to_activate"), {}};
                const Value states = shared_config().value(path + "/states");
                for (const auto& [state, record] : states.items())
                    if (record["activated"].get<bool>()) {
                        watched.insert(state + "_state");
                        exercise.states.insert(state);
                    }
                mode.keys.insert(exercise.key);
                if (exercise.states.contains("walking_left")) mode.walking_key = exercise.key;
                mode.exercises.push_back(exercise);
            } else if (type == "ExtremityWalkingEvent" || type == "GamingExtremityWalkingEvent") {
                watched = {"walking_left_state", "walking_right_state"};
                const Value walking_keys = type == "ExtremityWalkingEvent"
                                               ? shared_config().value("events/extremity_walking")
                                               : shared_config().value("events/gaming_extremity_walking/walking_extremities");
                for (const auto& [what, key] : walking_keys.items()) mode.keys.insert(key.get<std::string>());
                if (type == "GamingExtremityWalkingEvent") {
                    const Value buttons = shared_config().value("events/gaming_extremity_walking/button_extremities");
                    for (const auto& [what, key] : buttons.items()) mode.keys.insert(key.get<std::string>());
                }
                // Walking without a target touched: the up key, or in the game nothing.
                if (type == "ExtremityWalkingEvent") mode.walking_key = shared_config().text("events/extremity_walking/up_key");
            } else if (type == "ExtremityTriggerEvent") {
                const std::string trigger = event["args"]["extremity_name"].get<std::string>();
                mode.keys.insert(shared_config().text("body_gestures/extremity_triggers/" + trigger + "/key"));
            }
            for (const auto& gesture : watched)
                for (const auto& [primitive, state] : gestures["body"][gesture].items())
                    if (state.get<bool>()) mode.candidates.insert(primitive);
        }
        if (body) found.push_back(std::move(mode));
    }
    return found;
}

Tables::Tables(std::shared_ptr<PoseClassification> classifier, Sizes sizes)
    : classifier_(std::move(classifier)), sizes_(sizes), modes_(body_modes()) {
    // As the program runs: no OpenCV threads of its own.
    cv::setNumThreads(0);
    threshold_ = shared_config().number("modules/body/min_confidence_threshold");
    ankle_visibility_ = shared_config().number("modules/body/ankle_visibility_threshold");
}

Tables::~Tables() = default;

const BodyMode& Tables::mode(const std::string& name) const {
    for (const auto& m : modes_)
        if (m.name == name) return m;
    throw KeyError({"No body mode", name});
}

std::uint64_t Tables::seed_of(const std::string& text) const { return fnv(text) ^ (sizes_.seed * 0x9E3779B97F4A7C15ull); }

std::set<std::string> Tables::active_after(const std::string& name, const std::vector<Frame>& frames) const {
    // The exercise mode the mode's events set up, which the classifier reads.
    Config::instance().get_editor().get_data("modules/body/mode") = mode(name).exercise_mode;
    const NameSet& candidates = mode(name).candidates;
    EMASmoothing smooth;
    SmoothedVotes smoothed;
    for (const auto& frame : frames) {
        // A frame with no one in it is not classified.
        if (!frame.pose) continue;
        // As the detector: without a clearly visible ankle the pose is not classified.
        const PoseResult& pose = *frame.pose;
        if (pose.landmarks[27].visibility <= ankle_visibility_ && pose.landmarks[28].visibility <= ankle_visibility_)
            return {};
        NameSet used = candidates;
        smoothed = smooth((*classifier_)(pixels_of(pose), &used));
    }
    std::set<std::string> active;
    for (const auto& [name, score] : smoothed)
        if (score > threshold_ && name != "idle") active.insert(name);
    return active;
}

namespace {

struct HeldRow {
    std::string mode, name;
    std::function<Scene(Dice&, Family)> make;
    double goal;
};

struct MovingRow {
    std::string mode, name;
    std::function<Scene(Dice&, Family)> make;
};

const char* hold_name(Hold hold) {
    switch (hold) {
        case Hold::forward: return "arms forward";
        case Hold::forward_rising: return "arms rising forward";
        case Hold::clasped: return "hands clasped before the chest";
        case Hold::hanging: return "arms hanging";
        case Hold::hips: return "hands on the hips";
        case Hold::crossed: return "arms crossed";
        case Hold::behind_head: return "hands behind the head";
    }
    return "";
}

// Held forwards, as people hold them: straight out, rising as they go down, or clasped.
Hold forward_of(Dice& d) {
    const double r = d.between(0, 3);
    return r < 1 ? Hold::forward : r < 2 ? Hold::forward_rising : Hold::clasped;
}

Hold any_hold(Dice& d) {
    static constexpr Hold kHolds[] = {Hold::forward, Hold::forward_rising, Hold::clasped, Hold::hanging,
                                      Hold::hips,    Hold::crossed,        Hold::behind_head};
    return kHolds[d.next() % 7];
}

const char* lift_name(Lift lift) { return lift == Lift::high ? "high" : lift == Lift::medium ? "medium" : "low"; }

std::vector<HeldRow> held_rows(const std::string& part) {
    std::vector<HeldRow> rows;
    if (part == "held_squats") {
        for (Depth depth : {Depth::half, Depth::deep})
            for (Hold hold : {Hold::forward, Hold::hanging, Hold::hips, Hold::crossed, Hold::behind_head})
                rows.push_back({"exercise",
                                std::string(depth == Depth::half ? "half" : "deep") + " squat down, " + hold_name(hold),
                                [=](Dice& d, Family f) { return squat_set(d, f, hold == Hold::forward ? forward_of(d) : hold, depth); },
                                depth == Depth::half ? 0.8 : 0.9});
        // One draw a statement: the order of two in one call is the compiler's.
        rows.push_back({"exercise", "squat down, far", [](Dice& d, Family f) {
                            const Hold hold = any_hold(d);
                            const Depth depth = d.chance(0.5) ? Depth::half : Depth::deep;
                            return squat_set(d, f, hold, depth, Placement::far);
                        }, 0.8});
        rows.push_back({"exercise", "squat down, turned 20 to 40 degrees", [](Dice& d, Family f) {
                            const Hold hold = any_hold(d);
                            const Depth depth = d.chance(0.5) ? Depth::half : Depth::deep;
                            const double way = d.side();
                            return squat_set(d, f, hold, depth, Placement::any, way * d.between(20, 40));
                        }, 0.8});
    } else if (part == "held_steps") {
        // Medium and low knee lifts in one row: apart, low steps are read too seldom for a fall
        // to show.
        for (const char* mode : {"walking", "exercise"}) {
            rows.push_back({mode, "step at its top, high knee lift",
                            [](Dice& d, Family f) { return march(d, f, Lift::high, d.chance(0.5), 3.0); }, 0.9});
            rows.push_back({mode, "step at its top, medium or low knee lift", [](Dice& d, Family f) {
                                const Lift lift = d.chance(0.5) ? Lift::medium : Lift::low;
                                return march(d, f, lift, d.chance(0.5), 3.0);
                            }, 0.8});
        }
    } else if (part == "held_curls") {
        rows.push_back({"exercise_equipment", "curl at its top, both arms",
                        [](Dice& d, Family f) { return curl_set(d, f, Curl::both); }, 0.9});
        rows.push_back({"exercise_equipment", "curl at its top, one arm",
                        [](Dice& d, Family f) { return curl_set(d, f, Curl::one); }, 0.9});
    }
    return rows;
}

std::vector<MovingRow> moving_rows(const std::string& part) {
    std::vector<MovingRow> rows;
    if (part == "squats_half" || part == "squats_deep") {
        const Depth depth = part == "squats_half" ? Depth::half : Depth::deep;
        const std::string how = depth == Depth::half ? "5 half squats, " : "5 deep squats, ";
        for (Hold hold : {Hold::forward, Hold::hanging, Hold::hips, Hold::crossed, Hold::behind_head})
            rows.push_back({"exercise", how + hold_name(hold), [=](Dice& d, Family f) {
                                return squat_set(d, f, hold == Hold::forward ? forward_of(d) : hold, depth);
                            }});
        rows.push_back({"exercise", how + "far",
                        [=](Dice& d, Family f) { return squat_set(d, f, any_hold(d), depth, Placement::far); }});
    } else if (part == "marching" || part == "marching_exercise") {
        // High knees with the arms swinging or still; medium and low knees with either.
        const std::string mode = part == "marching" ? "walking" : "exercise";
        for (bool swinging : {true, false})
            rows.push_back({mode, std::string("8 s marching, high knees, arms ") + (swinging ? "swinging" : "still"),
                            [=](Dice& d, Family f) { return march(d, f, Lift::high, swinging); }});
        for (Lift lift : {Lift::medium, Lift::low})
            rows.push_back({mode, std::string("8 s marching, ") + lift_name(lift) + " knees",
                            [=](Dice& d, Family f) { return march(d, f, lift, d.chance(0.5)); }});
    } else if (part == "curls") {
        rows.push_back({"exercise_equipment", "5 curls, both arms", [](Dice& d, Family f) { return curl_set(d, f, Curl::both); }});
        rows.push_back({"exercise_equipment", "5 curls, one arm", [](Dice& d, Family f) { return curl_set(d, f, Curl::one); }});
        rows.push_back({"exercise_equipment", "5 curls, arms in turn",
                        [](Dice& d, Family f) { return curl_set(d, f, Curl::alternating); }});
    }
    return rows;
}

// The presses a reading that saw every state would make: each visit of an activated state is a
// repetition, and the key goes on repetitions 1, 1 + n, 1 + 2n, ...
int expected_presses(const std::vector<std::string>& states, const std::set<std::string>& activated, int every) {
    int visits = 0;
    for (const auto& state : states) visits += activated.contains(state);
    return (visits + every - 1) / every;
}

// The everyday rows in parts of about the same length.
std::vector<Everyday> everyday_part(const std::string& part) {
    const auto& all = everyday_rows();
    const std::size_t parts = 6;
    const std::size_t k = static_cast<std::size_t>(part.back() - '1');
    std::vector<Everyday> rows;
    for (std::size_t i = k; i < all.size(); i += parts) rows.push_back(all[i]);
    return rows;
}

// Standing with the arms hanging is the bottom of a curl to the equipment mode.
bool curl_bottom(Everyday what, const BodyMode& m) { return arms_hang(what) && m.exercise_mode == "equipment"; }

// The bound a seeded figure gives its row: the figure less its spread, but never on the wrong
// side of a goal the figure meets, and for a share that must stay high never below half the
// figure, so that no row is held at 0, where it could not fail.
std::optional<double> bound_of(const Figure& f) {
    const auto s = seeded(f.family, f.table, f.mode, f.row);
    if (!s) return std::nullopt;
    if (f.at_most) {
        const double loose = s->figure + s->spread;
        return s->figure <= f.goal + 1e-12 ? std::min(loose, f.goal) : loose;
    }
    const double loose = std::max(s->figure - s->spread, 0.5 * s->figure);
    return s->figure >= f.goal - 1e-12 ? std::max(loose, f.goal) : loose;
}

}  // namespace

const std::vector<std::string>& Tables::parts() {
    static const std::vector<std::string> names{
        "held_squats", "held_steps",  "held_curls",  "squats_half", "squats_deep", "marching",    "marching_exercise",
        "curls",       "everyday_1",  "everyday_2",  "everyday_3",  "everyday_4",  "everyday_5", "everyday_6",
    };
    return names;
}

const std::vector<Family>& Tables::families() {
    static const std::vector<Family> all{Family::tuning, Family::held_out};
    return all;
}

std::vector<Figure> Tables::run(const std::string& part, Family family) {
    std::vector<Figure> figures = part.rfind("held_", 0) == 0       ? held(part, family)
                                  : part.rfind("everyday_", 0) == 0 ? everyday(part, family)
                                                                    : moving(part, family);
    for (auto& f : figures) {
        f.family = family_name(family);
        f.bound = bound_of(f);
    }
    return figures;
}

std::vector<Figure> Tables::held(const std::string& part, Family family) {
    std::vector<Figure> figures;
    for (const HeldRow& row : held_rows(part)) {
        int hits = 0;
        std::map<std::string, int> seen;
        for (int p = 0; p < sizes_.held_draws; ++p) {
            Dice d(seed_of(std::string(family_name(family)) + "/" + row.mode + "/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d, family);
            // One fullest moment of the movement, held still for ten frames.
            const auto& [at, state] = scene.tops[d.next() % scene.tops.size()];
            Scene still = scene;
            still.stance = [stance = scene.stance, at = at](double) { return stance(at); };
            still.seconds = 10.0 / 30.0;
            const auto active = active_after(row.mode, film(still, d));
            hits += active.contains(state);
            for (const auto& name : active) ++seen[name];
        }
        std::string detail = "active:";
        for (const auto& [name, n] : seen) detail += " " + name + " " + std::to_string(n);
        Figure f;
        f.table = "held";
        f.mode = row.mode;
        f.row = row.name;
        f.value = static_cast<double>(hits) / sizes_.held_draws;
        f.goal = row.goal;
        f.detail = detail;
        figures.push_back(f);
    }
    return figures;
}

std::vector<Figure> Tables::moving(const std::string& part, Family family) {
    std::vector<Figure> figures;
    for (const MovingRow& row : moving_rows(part)) {
        Run run(*this, row.mode);
        int right = 0, exact = 0, wrong_keys = 0, counted = 0, made = 0;
        int held_frames = 0, marching_frames = 0, let_go = 0;
        bool marching = false;
        for (int p = 0; p < sizes_.movement_people; ++p) {
            Dice d(seed_of(std::string(family_name(family)) + "/" + row.mode + "/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d, family);
            const std::vector<Frame> frames = film(scene, d);
            const Run::Played played = run.play(frames, calibrate(scene, d));
            if (scene.marching.second > 0) {
                marching = true;
                const std::string& key = mode(row.mode).walking_key;
                const auto first = static_cast<std::size_t>(std::lround(scene.marching.first * 30.0));
                const auto last = std::min(played.down.size(), static_cast<std::size_t>(std::lround(scene.marching.second * 30.0)));
                int held = 0, gaps = 0;
                for (std::size_t f = first; f < last; ++f) {
                    const bool down = played.down[f].contains(key);
                    held += down;
                    gaps += f > first && !down && played.down[f - 1].contains(key);
                }
                const int frames = static_cast<int>(last - first);
                held_frames += held;
                marching_frames += frames;
                let_go += gaps;
                right += held >= 0.95 * frames && gaps <= 1;
                continue;
            }
            // The exercise whose states the person passes through, and its key.
            const BodyMode::Exercise* exercise = nullptr;
            for (const auto& e : mode(row.mode).exercises)
                for (const auto& state : scene.states)
                    if (e.states.contains(state)) exercise = &e;
            const int expected = expected_presses(scene.states, exercise->states, exercise->count_to_activate);
            const auto found = played.presses.find(exercise->key);
            const int presses = found == played.presses.end() ? 0 : found->second;
            bool other = false;
            for (const auto& [key, n] : played.presses)
                other = other || (key != exercise->key && mode(row.mode).keys.contains(key));
            wrong_keys += other;
            right += std::abs(presses - expected) <= 1 && !other;
            exact += presses == expected && !other;
            counted += presses;
            made += expected;
        }
        const double people = sizes_.movement_people;
        char detail[160];
        Figure f;
        f.table = "movements";
        f.mode = row.mode;
        f.row = row.name;
        if (marching) {
            // The key held through a set's frames; for a person, through 95 % of them and let go
            // at most once.
            f.value = static_cast<double>(held_frames) / std::max(1, marching_frames);
            f.goal = 0.95;
            std::snprintf(detail, sizeof detail, "so for %.0f %% of the people, let go %.2f times a set", 100.0 * right / people,
                          let_go / people);
        } else {
            f.value = right / people;
            f.goal = 0.9;
            std::snprintf(detail, sizeof detail, "exact %.0f %%, %.0f %% of the true count, %d with another key", 100.0 * exact / people,
                          100.0 * counted / std::max(1, made), wrong_keys);
        }
        f.detail = detail;
        figures.push_back(f);
    }
    return figures;
}

namespace {

// What an everyday row counts in one mode: people given a key, people and frames with an
// exercise state. With the arms hanging, the equipment mode's bottom of a curl and the keys of
// its counts are what the README says they are, and what counts is a curl's top.
struct Tally {
    int people_with_key = 0, people_with_state = 0;
    long frames = 0, frames_with_state = 0;
    std::map<std::string, int> keys;     // presses, by key
    std::map<std::string, long> states;  // frames, by state

    void add(const BodyMode& m, const Tables::Run::Played& played, bool curl_bottom) {
        bool any = false;
        for (const auto& [key, n] : played.presses) {
            if (!m.keys.contains(key)) continue;
            any = true;
            keys[key] += n;
        }
        people_with_key += any;
        bool in_state = false;
        for (const auto& now : played.states) {
            bool state = false;
            for (const auto& name : now) {
                if (curl_bottom && name == "bicep_curl_down") continue;
                state = true;
                ++states[name];
            }
            frames_with_state += state;
            in_state = in_state || state;
            ++frames;
        }
        people_with_state += in_state;
    }

    void figures(const std::string& row, const BodyMode& m, int people, bool curl_bottom, std::vector<Figure>& out) const {
        Figure keyed;
        keyed.table = "everyday";
        keyed.mode = m.name;
        keyed.row = row + ": people with a key";
        keyed.value = static_cast<double>(people_with_key) / people;
        keyed.goal = 0.01;
        keyed.at_most = true;
        keyed.detail = "keys:";
        for (const auto& [key, n] : keys) keyed.detail += " " + key + " " + std::to_string(n);
        if (curl_bottom) {
            // Each time the arms come to hang is a curl's bottom, and every second count taps
            // the key: what is judged is a curl's top read.
            keyed.judged = false;
            keyed.detail += " (arms hanging: the bottom of a curl)";
            out.push_back(keyed);
            keyed.judged = true;
            keyed.row = row + ": people with a curl's top";
            keyed.value = static_cast<double>(people_with_state) / people;
            keyed.detail = "";
        }
        out.push_back(keyed);
        if (m.candidates.size() < 2) return;  // no exercise state to be in
        Figure framed = keyed;
        framed.row = row + ": frames with a state";
        framed.value = static_cast<double>(frames_with_state) / std::max(1L, frames);
        framed.detail = "states:";
        for (const auto& [name, n] : states) {
            char share[64];
            std::snprintf(share, sizeof share, " %s %.2f %%", name.c_str(), 100.0 * n / std::max(1L, frames));
            framed.detail += share;
        }
        if (curl_bottom) framed.detail += " (the bottom of a curl left out)";
        out.push_back(framed);
    }
};

}  // namespace

std::vector<Figure> Tables::everyday(const std::string& part, Family family) {
    std::vector<Figure> figures;
    std::vector<std::unique_ptr<Run>> runs;
    for (const auto& m : modes_) runs.push_back(std::make_unique<Run>(*this, m.name));
    for (const Everyday what : everyday_part(part)) {
        const std::string row = name_of(what);
        std::vector<Tally> tallies(modes_.size());
        for (int p = 0; p < sizes_.everyday_people; ++p) {
            Dice d(seed_of(std::string(family_name(family)) + "/everyday/" + row), static_cast<std::uint64_t>(p));
            const Scene scene = people::everyday(d, family, what, sizes_.everyday_seconds);
            const std::vector<Frame> frames = film(scene, d);
            const Targets targets = calibrate(scene, d);
            for (std::size_t k = 0; k < modes_.size(); ++k)
                tallies[k].add(modes_[k], runs[k]->play(frames, targets), curl_bottom(what, modes_[k]));
        }
        for (std::size_t k = 0; k < modes_.size(); ++k)
            tallies[k].figures(row, modes_[k], sizes_.everyday_people, curl_bottom(what, modes_[k]), figures);
    }
    return figures;
}

}  // namespace velquin::pose_tables
