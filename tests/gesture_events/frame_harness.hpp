#pragma once
// Drives one event the way the model does, frame by frame, with scripted gestures on scripted hand
// positions and a fake clock, and records every trigger call.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/gesture.hpp"
#include "core/position.hpp"
#include "core/position_tracker.hpp"
#include "core/raw_data.hpp"
#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin::testing {

// A hand position over the landmark map the test's frame gives.
class ScriptedPosition : public Position {
public:
    ScriptedPosition(LandmarkMapPtr raw_data, std::optional<NameSet>) : raw_data_(std::move(raw_data)) {}

    PrimitiveState get_primitive(const std::string&) override { return std::nullopt; }
    const Vec3* get_landmark(const std::string& name) override {
        if (!raw_data_) return nullptr;
        const Coordinates* c = raw_data_->find(name);
        return c && c->has_value() ? &**c : nullptr;
    }
    const NameSet& get_primitives_names() override { return names_; }

private:
    LandmarkMapPtr raw_data_;
    NameSet names_;
};

// Builds a hand whose wrist and middle base lie one palm height apart in depth, so the palm
// height is exactly the number given; the palm centre is between them, every other landmark is set
// by name.
class Hand {
public:
    explicit Hand(double palm_height = 0.25, double x = 0.5, double y = 0.5) {
        set("wrist", x, y, 0);
        set("middle_base", x, y, palm_height);
        set("palm_center", x, y, palm_height / 2);
    }
    Hand& set(const std::string& name, double x, double y, double z = 0) {
        landmarks_[name] = {x, y, z};
        return *this;
    }
    void add_to(RawData& raw_data, const std::string& bodypart) const {
        for (const auto& [name, xyz] : landmarks_) raw_data.add_landmark(bodypart, name, xyz);
    }

private:
    std::map<std::string, Vec3> landmarks_;
};

// A gesture that holds for as long as the script says; its positions come from its body part's
// tracker, as a module's gestures do.
class ScriptedGesture : public Gesture {
public:
    ScriptedGesture(std::string name, TrackerPtr tracker, Clock& clock)
        : Gesture(std::move(name), [](const PositionPtr&) { return true; }, std::move(tracker), std::nullopt,
                  clock) {}

    bool update() override {
        _record_position();
        return held;
    }
    bool held = true;
};

// A gesture of a body part, on a tracker of its own that has seen no frame.
inline std::shared_ptr<ScriptedGesture> make_gesture(const std::string& name, const std::string& bodypart,
                                                     Clock& clock) {
    return std::make_shared<ScriptedGesture>(
        name, std::make_shared<PositionTracker>(bodypart, position_class<ScriptedPosition>()), clock);
}

// One gesture held in a frame: body part name, gesture name, the hand it is made with.
struct Held {
    std::string bodypart;
    std::string gesture;
    Hand hand = Hand();
};
using Frame = std::vector<Held>;

// A frame held n times, and scripts joined end to end.
inline std::vector<Frame> operator*(const Frame& f, int n) { return std::vector<Frame>(n, f); }
inline std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Configuration by slash path over a document, failing as the shared configuration does.
inline EventContext context_with(Value config, Clock& clock) {
    EventContext ctx;
    ctx.clock = &clock;
    ctx.config = [config](const std::string& path) -> Value {
        const Value* node = &config;
        std::stringstream ss(path);
        std::string key;
        while (std::getline(ss, key, '/')) {
            if (!node->is_object() || !node->contains(key)) throw KeyError("JSON path does not exist");
            node = &(*node)[key];
        }
        return *node;
    };
    return ctx;
}

// Numbers with four decimals, so logs compare without float noise.
inline std::string show(const Value& v) {
    if (v.is_number_float()) {
        char buf[32];
        double d = std::round(v.get<double>() * 10000) / 10000;
        std::snprintf(buf, sizeof buf, "%g", d == 0 ? 0.0 : d);
        return buf;
    }
    if (v.is_array()) {
        std::string out = "[";
        for (const auto& e : v) out += (out.size() > 1 ? "," : "") + show(e);
        return out + "]";
    }
    if (v.is_object()) {
        std::string out = "{";
        for (const auto& [k, e] : v.items()) out += (out.size() > 1 ? "," : "") + k + ":" + show(e);
        return out + "}";
    }
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

class FrameDriver {
public:
    FrameDriver(SimpleGestureEvent& event, FakeClock& clock, double frame_seconds = 0.05)
        : event_(event), frame_seconds_(frame_seconds), clock_(clock) {}

    // Binds each named trigger to a recorder.
    FrameDriver& bind(const std::vector<std::string>& triggers) {
        TriggerFunctions funcs;
        for (const auto& t : triggers)
            funcs[t] = [this, t](const std::vector<Value>& args) { record(t, args); };
        event_.set_trigger_functions(funcs);
        return *this;
    }
    FrameDriver& parts(const BodypartNames& names) {
        event_.set_bodypart_names(names);
        return *this;
    }

    // Adding to the model: set-up, told of every gesture active now, state read once. `already`
    // gestures are made active (and updated) in earlier frames the event did not see.
    void add(const Frame& already = {}, int frames_before = 0) {
        for (int i = 0; i < frames_before; ++i) advance_gestures(already, false);
        log_frame_ = 0;
        event_.set_up();
        for (auto& [key, g] : gestures_) event_.notify_gesture_activated(g);
        active_ = event_.get_state();
    }

    // One model frame with the given gestures held.
    void frame(const Frame& held) {
        ++log_frame_;
        advance_gestures(held, true);
        if (active_) {
            event_.update();
            active_ = event_.get_state();
        }
    }
    void frames(const Frame& held, int n) {
        for (int i = 0; i < n; ++i) frame(held);
    }

    void remove() {
        ++log_frame_;
        event_.force_deactivate();
        active_ = false;
    }

    bool active() const { return active_; }
    const std::vector<std::string>& log() const { return log_; }

private:
    void record(const std::string& trigger, const std::vector<Value>& args) {
        std::string entry = std::to_string(log_frame_) + ":" + trigger;
        if (!args.empty()) {
            entry += "(";
            for (std::size_t i = 0; i < args.size(); ++i) entry += (i ? "," : "") + show(args[i]);
            entry += ")";
        }
        log_.push_back(entry);
    }

    void advance_gestures(const Frame& held, bool notify) {
        clock_.advance(frame_seconds_);
        // Module step: every body part's tracker sees this frame's landmarks.
        RawData raw_data;
        std::map<std::string, const Held*> wanted;
        for (const auto& h : held) {
            if (!raw_data.get_data(h.bodypart)) h.hand.add_to(raw_data, h.bodypart);
            wanted[h.bodypart + "/" + h.gesture] = &h;
        }
        for (const auto& h : held)
            if (!trackers_.count(h.bodypart))
                trackers_[h.bodypart] = std::make_shared<PositionTracker>(h.bodypart,
                                                                         position_class<ScriptedPosition>());
        for (auto& [_, tracker] : trackers_) tracker->update(raw_data);
        // New gestures are announced before their first update.
        for (const auto& [key, h] : wanted) {
            if (gestures_.count(key)) continue;
            auto g = std::make_shared<ScriptedGesture>(h->gesture, trackers_[h->bodypart], clock_);
            gestures_[key] = g;
            if (notify) {
                event_.notify_gesture_activated(g);
                active_ = event_.get_state();
            }
        }
        // Gesture step: every gesture is updated; those no longer held end after all updates.
        std::vector<std::string> ended;
        for (auto& [key, g] : gestures_) {
            g->held = wanted.count(key) > 0;
            if (!g->update()) ended.push_back(key);
        }
        for (const auto& key : ended) {
            GesturePtr g = gestures_[key];
            gestures_.erase(key);
            if (notify) {
                event_.notify_gesture_deactivated(g);
                active_ = event_.get_state();
            }
        }
    }

    SimpleGestureEvent& event_;
    double frame_seconds_;
    FakeClock& clock_;
    std::map<std::string, TrackerPtr> trackers_;
    std::map<std::string, std::shared_ptr<ScriptedGesture>> gestures_;
    bool active_ = false;
    int log_frame_ = 0;
    std::vector<std::string> log_;
};

}  // namespace velquin::testing

namespace velquin::testing {

// Every configuration key the hand events read, with ordinary values; tests override some.
inline Value base_config() {
    return Value::parse(R"({
        "events": {
            "scroll": {"index_middle_distance_threshold": 0.5, "movement_threshold": 0.1,
                       "frames_for_switch": 3},
            "zoom": {"frames_for_switch": 2, "movement_threshold": 0.05},
            "palm_height_change": {"levels": [0, 0.1, 0.2], "frames_for_switch": 3},
            "hand_depth_click": {"max_duration": 0.5, "min_distance": 0.25},
            "idle_state_change": {"frames_for_switch": 3},
            "keyboard": {"landmarks": ["index", "middle"], "gesture_type": "pinch"}
        },
        "handlers": {
            "pen": {"max_depth": 0.75, "min_depth": 0.25, "depth_range": 0.5,
                    "pressure_enabled": true}
        }
    })");
}

}  // namespace velquin::testing
