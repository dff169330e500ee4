#include "body_module/body_position.hpp"

#include <climits>
#include <cmath>
#include <mutex>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

namespace {

constexpr std::size_t kPosePoints = 33;
const std::string kTriggers = "body_gestures/extremity_triggers";

NameSet keys_of(const Value& object, const std::string& path) {
    if (!object.is_object()) throw TypeError("The configuration value " + path + " must be an object");
    NameSet names;
    for (const auto& [key, value] : object.items()) names.insert(key);
    return names;
}

}  // namespace

std::shared_ptr<PoseClassification> BodyPosition::pose_classification;
std::shared_ptr<EMASmoothing> BodyPosition::filtered_pose_classification;

namespace {
std::mutex class_fields_mutex;
std::optional<BodyPosition::ClassFields> loaded_class_fields;
}  // namespace

void BodyPosition::_reset_class_fields() {
    std::lock_guard lock(class_fields_mutex);
    loaded_class_fields.reset();
}

BodyPosition::ClassFields& BodyPosition::class_fields() {
    std::lock_guard lock(class_fields_mutex);
    auto& fields = loaded_class_fields;
    if (!fields) {
        ClassFields f;
        f._exercise_mode = shared_config().text("modules/body/mode");
        const std::string exercises = "body_gestures/exercises/" + f._exercise_mode;
        f._exercise_primitives = keys_of(shared_config().value(exercises), exercises);
        f._exercise_primitives.insert("idle");
        f._extremity_primitives = keys_of(shared_config().value(kTriggers), kTriggers);
        f._primitive_names = f._exercise_primitives;
        f._primitive_names.insert(f._extremity_primitives.begin(), f._extremity_primitives.end());
        fields = std::move(f);
    }
    return *fields;
}

BodyPosition::BodyPosition(LandmarkMapPtr raw_body_data, std::optional<NameSet> used_primitives)
    : _data(std::move(raw_body_data)), _own_used_primitives(std::move(used_primitives)) {
    _used_primitives =
        _own_used_primitives ? &*_own_used_primitives : &class_fields()._primitive_names;
    if (_data && !_data->empty()) _calculate_primitives();
}

PrimitiveState BodyPosition::get_primitive(const std::string& name) {
    auto found = _primitives.find(name);
    if (found == _primitives.end()) return std::nullopt;
    return found->second;
}

const NameSet& BodyPosition::get_primitives_names() { return *_used_primitives; }

void BodyPosition::_calculate_primitives() {
    const double min_confidence_threshold = shared_config().number("modules/body/min_confidence_threshold");
    const double circle_radius = shared_config().integer("modules/body/extremity_circle_radius");
    _calculate_extremity_primitives(circle_radius);
    _calculate_exercise_primitives(min_confidence_threshold);
}

void BodyPosition::_calculate_extremity_primitives(double circle_radius) {
    const NameSet& triggers = class_fields()._extremity_primitives;
    for (const auto& name : triggers) {
        if (!_used_primitives->contains(name)) continue;
        const std::string path = kTriggers + "/" + name;
        _extremity_dict[name] = TriggerRecord{shared_config().text(path + "/landmark"),
                                              shared_config().pixel_position(path + "/coordinates")};
    }
    if (triggers.empty()) return;
    for (const auto& [name, record] : _extremity_dict) {
        const auto [xt, yt] = record.coordinates;
        // A point this frame did not record (a pose point while only the extremities are
        // stored) cannot be in the target.
        const Coordinates* stored = _data->find(record.landmark);
        if (!stored || !stored->has_value()) continue;
        const auto x = static_cast<long long>(std::trunc((**stored)[0]));
        const auto y = static_cast<long long>(std::trunc((**stored)[1]));
        const double r = circle_radius;
        _primitives[name] = xt - r <= x && x <= xt + r && yt - r <= y && y <= yt + r;
    }
}

void BodyPosition::_calculate_exercise_primitives(double min_confidence_threshold) {
    if (class_fields()._exercise_primitives.empty() || _data->size() < kPosePoints) return;
    _landmark_array = _convert_data_to_array(*_data);
    const PoseVotes votes = _get_pose_classification_object()(_landmark_array, _used_primitives);
    const SmoothedVotes smoothed = _get_filtered_pose_classification_object()(votes);
    for (const auto& [name, score] : smoothed) _primitives[name] = score > min_confidence_threshold;
}

PoseArray BodyPosition::_convert_data_to_array(const LandmarkMap& raw_body_data) {
    PoseArray rows;
    rows.reserve(raw_body_data.size());
    for (const auto& [name, coordinates] : raw_body_data) {
        if (!coordinates) throw ValueError({"The body point has no coordinates:", name});
        rows.push_back({static_cast<float>((*coordinates)[0]), static_cast<float>((*coordinates)[1]),
                        static_cast<float>((*coordinates)[2])});
    }
    return rows;
}

PoseClassification& BodyPosition::_get_pose_classification_object() {
    if (!pose_classification)
        throw RuntimeError("The body module is not pre-initialised: no pose classifier");
    return *pose_classification;
}

EMASmoothing& BodyPosition::_get_filtered_pose_classification_object() {
    if (!filtered_pose_classification)
        throw RuntimeError("The body module is not pre-initialised: no classification smoother");
    return *filtered_pose_classification;
}

}  // namespace velquin
