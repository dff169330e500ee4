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

std::uint64_t seed_of(const std::string& text) {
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
        if (*slot_) add_points(raw_data, **slot_, image.cols, image.rows);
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
    char line[512];
    std::snprintf(line, sizeof line, "%-10s %-26s %-48s %7s %s %7s  %s", f.table.c_str(), f.mode.c_str(), f.row.c_str(),
                  percent(f.value).c_str(), f.at_most ? "<=" : ">=", percent(f.bound).c_str(), f.detail.c_str());
    return std::string(line) + (f.met() ? "" : "   NOT MET");
}

void print_figures(const std::vector<Figure>& figures, std::ostream& out) {
    for (const auto& f : figures) out << describe(f) << "\n";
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
    }

    EventContext context() {
        EventContext ctx;
        ctx.clock = &clock;
        ctx.config = [](const std::string& path) { return shared_config().value(path); };
        return ctx;
    }

    struct Played {
        std::vector<std::set<std::string>> down;  // the keys down after each frame
        std::map<std::string, int> presses;       // key -> times it went down
    };

    // One person's frames, with the mode's events made afresh and a new smoothing window.
    Played play(const std::vector<PoseResult>& frames) {
        Played played;
        const Quiet quiet;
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
            *slot = frame;
            clock.advance(kFrameTime);
            model.process_frame(image);
            follow_keys();
            played.down.push_back(down);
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
                // Walking without a target touched: the up key, or in the game nothing.
                if (type == "ExtremityWalkingEvent") mode.walking_key = shared_config().text("events/extremity_walking/up_key");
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

std::set<std::string> Tables::active_after(const std::string& name, const std::vector<PoseResult>& frames) const {
    // The exercise mode the mode's events set up, which the classifier reads.
    Config::instance().get_editor().get_data("modules/body/mode") = mode(name).exercise_mode;
    const NameSet& candidates = mode(name).candidates;
    EMASmoothing smooth;
    SmoothedVotes smoothed;
    for (const auto& frame : frames) {
        // As the detector: without a clearly visible ankle the pose is not classified.
        if (frame.landmarks[27].visibility <= ankle_visibility_ && frame.landmarks[28].visibility <= ankle_visibility_)
            return {};
        NameSet used = candidates;
        smoothed = smooth((*classifier_)(pixels_of(frame), &used));
    }
    std::set<std::string> active;
    for (const auto& [name, score] : smoothed)
        if (score > threshold_ && name != "idle") active.insert(name);
    return active;
}

namespace {

struct HeldRow {
    std::string mode, name;
    std::function<Scene(Dice&)> make;
    double bar;
};

struct MovingRow {
    std::string mode, name;
    std::function<Scene(Dice&)> make;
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
                                [=](Dice& d) { return squat_set(d, hold == Hold::forward ? forward_of(d) : hold, depth); },
                                depth == Depth::half ? 0.8 : 0.9});
        rows.push_back({"exercise", "squat down, far", [](Dice& d) {
                            return squat_set(d, any_hold(d), d.chance(0.5) ? Depth::half : Depth::deep, Placement::far);
                        }, 0.8});
        rows.push_back({"exercise", "squat down, turned 20 to 40 degrees", [](Dice& d) {
                            const Hold hold = any_hold(d);
                            return squat_set(d, hold, d.chance(0.5) ? Depth::half : Depth::deep, Placement::any,
                                             d.side() * d.between(20, 40));
                        }, 0.8});
    } else if (part == "held_steps") {
        for (const char* mode : {"walking", "exercise"})
            for (Lift lift : {Lift::high, Lift::medium, Lift::low})
                rows.push_back({mode, std::string("step at its top, ") + lift_name(lift) + " knee lift",
                                [=](Dice& d) { return march(d, lift, d.chance(0.5), 3.0); },
                                lift == Lift::low ? 0.8 : 0.9});
    } else if (part == "held_curls") {
        rows.push_back({"exercise_equipment", "curl at its top, both arms", [](Dice& d) { return curl_set(d, Curl::both); }, 0.9});
        rows.push_back({"exercise_equipment", "curl at its top, one arm", [](Dice& d) { return curl_set(d, Curl::one); }, 0.9});
    }
    return rows;
}

std::vector<MovingRow> moving_rows(const std::string& part) {
    std::vector<MovingRow> rows;
    if (part == "squats_half" || part == "squats_deep") {
        const Depth depth = part == "squats_half" ? Depth::half : Depth::deep;
        const std::string how = depth == Depth::half ? "5 half squats, " : "5 deep squats, ";
        for (Hold hold : {Hold::forward, Hold::hanging, Hold::hips, Hold::crossed, Hold::behind_head})
            rows.push_back({"exercise", how + hold_name(hold),
                            [=](Dice& d) { return squat_set(d, hold == Hold::forward ? forward_of(d) : hold, depth); }});
        rows.push_back({"exercise", how + "far", [=](Dice& d) { return squat_set(d, any_hold(d), depth, Placement::far); }});
    } else if (part == "marching" || part == "marching_exercise") {
        const std::string mode = part == "marching" ? "walking" : "exercise";
        for (Lift lift : {Lift::high, Lift::medium, Lift::low})
            for (bool swinging : {true, false})
                rows.push_back({mode, std::string("8 s marching, ") + lift_name(lift) + " knees, arms " + (swinging ? "swinging" : "still"),
                                [=](Dice& d) { return march(d, lift, swinging); }});
    } else if (part == "curls") {
        rows.push_back({"exercise_equipment", "5 curls, both arms", [](Dice& d) { return curl_set(d, Curl::both); }});
        rows.push_back({"exercise_equipment", "5 curls, one arm", [](Dice& d) { return curl_set(d, Curl::one); }});
        rows.push_back({"exercise_equipment", "5 curls, arms in turn", [](Dice& d) { return curl_set(d, Curl::alternating); }});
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

}  // namespace

const std::vector<std::string>& Tables::parts() {
    static const std::vector<std::string> names{
        "held_squats", "held_steps", "held_curls", "squats_half", "squats_deep", "marching", "marching_exercise",
        "curls", "still_standing", "still_sitting", "still_bending", "still_reaching",
    };
    return names;
}

std::vector<Figure> Tables::run(const std::string& part) {
    if (part.rfind("held_", 0) == 0) return held(part);
    if (part.rfind("still_", 0) == 0) return still(part);
    return moving(part);
}

std::vector<Figure> Tables::held(const std::string& part) {
    std::vector<Figure> figures;
    for (const HeldRow& row : held_rows(part)) {
        int hits = 0;
        std::map<std::string, int> seen;
        for (int p = 0; p < sizes_.held_draws; ++p) {
            Dice d(seed_of(row.mode + "/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d);
            // One fullest moment of the movement, held still for ten frames.
            const auto& [at, state] = scene.tops[d.next() % scene.tops.size()];
            Scene held = scene;
            held.stance = [stance = scene.stance, at = at](double) { return stance(at); };
            held.seconds = 10.0 / 30.0;
            const std::vector<PoseResult> frames = film(held, d);
            const auto active = active_after(row.mode, frames);
            hits += active.contains(state);
            for (const auto& name : active) ++seen[name];
        }
        std::string detail = "active:";
        for (const auto& [name, n] : seen) detail += " " + name + " " + std::to_string(n);
        figures.push_back({"held", row.mode, row.name, static_cast<double>(hits) / sizes_.held_draws, row.bar, false, true, detail});
    }
    return figures;
}

std::vector<Figure> Tables::moving(const std::string& part) {
    std::vector<Figure> figures;
    for (const MovingRow& row : moving_rows(part)) {
        Run run(*this, row.mode);
        int right = 0, exact = 0, wrong_keys = 0, counted = 0, made = 0;
        int held_frames = 0, marching_frames = 0, let_go = 0;
        bool marching = false;
        for (int p = 0; p < sizes_.movement_people; ++p) {
            Dice d(seed_of(row.mode + "/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d);
            const Run::Played played = run.play(film(scene, d));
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
        if (marching)
            std::snprintf(detail, sizeof detail, "key held in %.1f %% of the marching frames, let go %.2f times a set",
                          100.0 * held_frames / std::max(1, marching_frames), let_go / people);
        else
            std::snprintf(detail, sizeof detail, "exact %.0f %%, %.0f %% of the true count, %d with another key", 100.0 * exact / people,
                          100.0 * counted / std::max(1, made), wrong_keys);
        figures.push_back({"movements", row.mode, row.name, right / people, 0.9, false, true, detail});
    }
    return figures;
}

namespace {

struct StillRow {
    std::string name;
    std::function<Scene(Dice&, double seconds)> make;
    bool curl_bottom = false;  // standing with the arms hanging: the bottom of a curl
};

std::vector<StillRow> still_rows(const std::string& part) {
    std::vector<StillRow> rows;
    auto add = [&](Still pose) {
        rows.push_back({name_of(pose), [pose](Dice& d, double seconds) { return people::still(d, pose, seconds); },
                        pose == Still::arms_hanging});
    };
    if (part == "still_standing") {
        for (Still pose : {Still::arms_crossed, Still::hands_behind_head, Still::hands_on_hips, Still::arms_hanging,
                           Still::both_arms_out, Still::turned, Still::legs_cut_off})
            add(pose);
    } else if (part == "still_sitting") {
        for (Still pose : {Still::sitting_leaning_forward, Still::sitting_leaning_back, Still::sitting_camera_low,
                           Still::sitting_camera_high})
            add(pose);
    } else if (part == "still_bending") {
        for (Still pose : {Still::bending_forward, Still::bending_forward_knees_bent, Still::lunge, Still::quad_stretch,
                           Still::toe_touch, Still::side_stretch})
            add(pose);
    } else if (part == "still_reaching") {
        // One straight arm out to each target a wrist reaches.
        const Value triggers = shared_config().value("body_gestures/extremity_triggers");
        for (const auto& [name, record] : triggers.items()) {
            const std::string wrist = record["landmark"].get<std::string>();
            if (wrist != "left_wrist_extremity" && wrist != "right_wrist_extremity") continue;
            const std::array<double, 2> target{record["coordinates"][0].get<double>(), record["coordinates"][1].get<double>()};
            rows.push_back({"one arm out to the target " + name,
                            [wrist, target](Dice& d, double seconds) { return arm_to_target(d, wrist, target, seconds); }});
        }
    }
    return rows;
}

}  // namespace

std::vector<Figure> Tables::still(const std::string& part) {
    std::vector<Figure> figures;
    std::map<std::string, std::unique_ptr<Run>> runs;
    for (const auto& m : modes_)
        if (!m.keys.empty()) runs[m.name] = std::make_unique<Run>(*this, m.name);
    for (const StillRow& row : still_rows(part)) {
        // Draws of ten frames, each read with every mode's candidates.
        std::map<std::string, int> with_state;
        std::map<std::string, std::map<std::string, int>> seen;
        for (int p = 0; p < sizes_.still_draws; ++p) {
            Dice d(seed_of("still/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d, 10.0 / 30.0);
            const std::vector<PoseResult> frames = film(scene, d);
            std::map<std::pair<NameSet, std::string>, std::set<std::string>> read;
            for (const auto& m : modes_) {
                const auto key = std::make_pair(m.candidates, m.exercise_mode);
                if (!read.contains(key)) read[key] = active_after(m.name, frames);
                with_state[m.name] += !read[key].empty();
                for (const auto& name : read[key]) ++seen[m.name][name];
            }
        }
        // People holding it for five seconds through the mode's events.
        std::map<std::string, int> with_key;
        std::map<std::string, std::map<std::string, int>> keys;
        for (int p = 0; p < sizes_.still_people; ++p) {
            Dice d(seed_of("still five seconds/" + row.name), static_cast<std::uint64_t>(p));
            const Scene scene = row.make(d, 5.0);
            const std::vector<PoseResult> frames = film(scene, d);
            for (auto& [mode, run] : runs) {
                const Run::Played played = run->play(frames);
                bool any = false;
                for (const auto& [key, n] : played.presses)
                    if (this->mode(mode).keys.contains(key)) {
                        any = true;
                        keys[mode][key] += n;
                    }
                with_key[mode] += any;
            }
        }
        for (const auto& m : modes_) {
            const std::string& mode = m.name;
            bool curl_bottom = false;
            for (const auto& e : m.exercises) curl_bottom = curl_bottom || (row.curl_bottom && e.states.contains("bicep_curl_down"));
            std::string detail = "states:";
            for (const auto& [name, n] : seen[mode]) detail += " " + name + " " + std::to_string(n);
            figures.push_back({"stillness", mode, row.name + ": draws with a state",
                               static_cast<double>(with_state[mode]) / sizes_.still_draws, 0.02, true, !curl_bottom,
                               detail + (curl_bottom ? " (the bottom of a curl)" : "")});
            if (!runs.contains(mode)) continue;
            detail = "keys:";
            for (const auto& [key, n] : keys[mode]) detail += " " + key + " " + std::to_string(n);
            figures.push_back({"stillness", mode, row.name + ": people with a key in 5 s",
                               static_cast<double>(with_key[mode]) / sizes_.still_people, 0.0, true, !curl_bottom, detail});
        }
    }
    return figures;
}

}  // namespace velquin::pose_tables
