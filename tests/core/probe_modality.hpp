#pragma once
// A small modality for driving the core without cameras: a position whose primitives are read
// straight from landmarks, a scriptable detector, module kinds built from them, and an event that
// logs every call the model makes. Shared by the core tests and the frame benchmark.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.hpp"
#include "core/errors.hpp"

namespace velquin::probe {

// A primitive named N is true when the body part has a landmark N with x >= 0.5, false when it
// has one with x < 0.5, and no value otherwise. Without a used set it computes every landmark name.
class ProbePosition : public Position {
public:
    ProbePosition(LandmarkMapPtr raw_data, std::optional<NameSet> used_primitives)
        : raw_data_(std::move(raw_data)) {
        if (used_primitives) {
            names_ = std::move(*used_primitives);
        } else if (raw_data_) {
            for (const auto& entry : *raw_data_) names_.insert(entry.first);
        }
    }

    PrimitiveState get_primitive(const std::string& name) override {
        if (!raw_data_ || !names_.count(name)) return std::nullopt;
        const Coordinates* c = raw_data_->find(name);
        if (!c || !c->has_value()) return std::nullopt;
        return (**c)[0] >= 0.5;
    }
    const Vec3* get_landmark(const std::string& name) override {
        if (!raw_data_) return nullptr;
        const Coordinates* c = raw_data_->find(name);
        return c && c->has_value() ? &**c : nullptr;
    }
    const NameSet& get_primitives_names() override { return names_; }

    const LandmarkMapPtr& landmarks() const { return raw_data_; }

private:
    LandmarkMapPtr raw_data_;
    NameSet names_;
};

// What a probe detector does with each frame; tests and the benchmark supply it.
using DetectFunction = std::function<void(RawData& raw_data, const cv::Mat& image)>;

class ProbeDetector : public LandmarkDetector {
public:
    explicit ProbeDetector(std::shared_ptr<DetectFunction> detect) : detect_(std::move(detect)) {}
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override {
        if (*detect_) (*detect_)(raw_data, image);
    }

private:
    std::shared_ptr<DetectFunction> detect_;
};

// A module kind with probe positions and a detector that runs `detect` (which may be replaced
// later through the shared pointer). Its base is `base`, Module's kind unless told otherwise.
inline std::unique_ptr<ModuleKind> make_probe_kind(std::string name, NameSet tracker_names,
                                                   std::shared_ptr<DetectFunction> detect,
                                                   ModuleKind* base = &Module::kind(),
                                                   GestureClass gesture_cls = {}) {
    auto kind = std::make_unique<ModuleKind>(std::move(name), base);
    kind->own_position_class = position_class<ProbePosition>();
    kind->own_landmark_detector_class = [detect]() -> std::unique_ptr<LandmarkDetector> {
        return std::make_unique<ProbeDetector>(detect);
    };
    kind->own_tracker_names = std::move(tracker_names);
    if (gesture_cls) kind->own_gesture_class = std::move(gesture_cls);
    return kind;
}

// Adds one landmark per (primitive, state) to a body part, as a detector would.
inline void add_primitives(RawData& raw_data, const std::string& bodypart,
                           const std::vector<std::pair<std::string, bool>>& states) {
    for (const auto& [name, state] : states) {
        raw_data.add_landmark(bodypart, name, Vec3{state ? 1.0 : 0.0, 0.0, 0.0});
    }
}

// An event that is active while it holds a gesture of one of its types on a mapped body part
// (or as `state_override` says), logs every call as "<event>:<call>[:<gesture>]", and calls its
// "fire" trigger on each update with the names of the gestures it holds.
class ProbeEvent : public GestureEvent {
public:
    using Log = std::vector<std::string>;

    ProbeEvent(std::string name, NameSet gesture_types, std::shared_ptr<Log> log)
        : GestureEvent(std::move(gesture_types), NameSet{"fire"}, NameSet{}),
          name_(std::move(name)),
          log_(std::move(log)) {}

    void set_trigger_functions(const TriggerFunctions& funcs) override {
        for (const auto& [type, func] : funcs) triggers_[type] = func;
    }
    void set_bodypart_names(const BodypartNames& names) override { bodyparts_ = names; }
    void set_up() override { record("set_up"); }
    void force_deactivate() override { record("force_deactivate"); }

    void notify_gesture_activated(const GesturePtr& gesture) override {
        record("activated", gesture);
        if (watches(gesture)) held_.push_back(gesture);
    }
    void notify_gesture_deactivated(const GesturePtr& gesture) override {
        record("deactivated", gesture);
        std::erase(held_, gesture);
    }
    bool get_state() override {
        return state_override ? state_override() : !held_.empty();
    }
    void update() override {
        record("update");
        std::vector<Value> args;
        for (const auto& gesture : held_) {
            // Asking for the newest position proves the gesture was updated before the event.
            (void)gesture->get_last_position();
            args.emplace_back(gesture->get_name());
        }
        ++updates;
        if (auto fire = triggers_.find("fire"); fire != triggers_.end() && fire->second) {
            fire->second(args);
        }
    }

    std::function<bool()> state_override;
    int updates = 0;
    const std::vector<GesturePtr>& held() const { return held_; }

private:
    bool watches(const GesturePtr& gesture) const {
        if (!_gesture_types.count(gesture->get_name())) return false;
        return bodyparts_.empty() || bodyparts_.find(gesture->get_bodypart_name()) != bodyparts_.end();
    }
    void record(const std::string& call, const GesturePtr& gesture = nullptr) {
        if (!log_) return;
        std::string entry = name_ + ":" + call;
        if (gesture) entry += ":" + gesture->get_name();
        log_->push_back(std::move(entry));
    }

    std::string name_;
    std::shared_ptr<Log> log_;
    TriggerFunctions triggers_;
    BodypartNames bodyparts_;
    std::vector<GesturePtr> held_;
};

}  // namespace velquin::probe
