#include "body_module/body_position.hpp"

#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/errors.hpp"
#include "core/spare_room.hpp"
#include "tools/config.hpp"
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
std::uint64_t class_field_loads = 0;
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
        f._load = ++class_field_loads;
        fields = std::move(f);
    }
    return *fields;
}

namespace {

// What a position takes from the frames before it: the room of its primitives and pose rows,
// given back when it goes. Positions stay in gestures' queues for a few dozen frames.
using PositionRoom = SpareRoom<NameValues<bool>, PoseArray>;
PositionRoom& position_room() {
    // Never destroyed: a position kept by a static may go while the program ends.
    static PositionRoom* const room = new PositionRoom(64);
    return *room;
}

// The set in use with "idle" added, as the classifier's call adds it. A tracker passes the
// module's one shared set every frame, so the last one made is kept.
UsedPrimitives with_idle(const UsedPrimitives& used) {
    if (used->contains("idle")) return used;
    static std::mutex mutex;
    static UsedPrimitives from, to;
    std::lock_guard lock(mutex);
    if (!from || &*from != &*used) {
        NameSet names = *used;
        names.insert("idle");
        from = used;
        to = UsedPrimitives(std::move(names));
    }
    return to;
}

// The records of the triggers in use, kept from frame to frame. Each frame compares the stored
// records with the ones they were read from, in place; only a change (a calibration, the
// dialog, a test's own write) or other names in use reads them again, as every frame did before.
class TriggerRecords {
public:
    std::shared_ptr<const BodyPosition::ExtremityDict> current(const UsedPrimitives& used, const NameSet& names,
                                                               const BodyPosition::ClassFields& fields) {
        std::lock_guard lock(mutex_);
        const bool same_names = dict_ && names_ == &names && load_ == fields._load;
        if (!same_names || !stored_as_read()) read(names, fields);
        // Held, so that no other set takes its place in memory while it is compared by address.
        used_ = used;
        names_ = &names;
        load_ = fields._load;
        return dict_;
    }

private:
    struct Read {
        std::string name;
        Value landmark;
        Value coordinates;
    };

    bool stored_as_read() const {
        if (read_.empty()) return true;
        bool same = false;
        try {
            Config::instance().with_data(kTriggers, [&](const Value& triggers) {
                for (const Read& r : read_) {
                    const auto record = triggers.find(r.name);
                    if (record == triggers.end() || !record->is_object()) return;
                    const auto landmark = record->find("landmark");
                    if (landmark == record->end() || *landmark != r.landmark) return;
                    const auto coordinates = record->find("coordinates");
                    if (coordinates == record->end() || *coordinates != r.coordinates) return;
                }
                same = true;
            });
        } catch (const KeyError&) {
        }
        return same;
    }

    // As each frame read them: the landmark, then the coordinates of every trigger in use, with
    // the same errors; the records are taken from the copies that later frames compare with.
    void read(const NameSet& names, const BodyPosition::ClassFields& fields) {
        dict_.reset();
        read_.clear();
        auto dict = std::make_shared<BodyPosition::ExtremityDict>();
        for (const auto& name : fields._extremity_primitives) {
            if (!names.contains(name)) continue;
            const std::string path = kTriggers + "/" + name;
            Read r{name, shared_config().value(path + "/landmark"), nullptr};
            const std::string landmark = held(r.landmark).text(path + "/landmark");
            r.coordinates = shared_config().value(path + "/coordinates");
            (*dict)[name] = BodyPosition::TriggerRecord{landmark,
                                                        held(r.coordinates).pixel_position(path + "/coordinates")};
            read_.push_back(std::move(r));
        }
        dict_ = std::move(dict);
    }

    // A reader of one value, whatever the path: it converts and refuses as the shared one does.
    static ConfigReader held(const Value& value) {
        return ConfigReader([&value](const std::string&) { return value; });
    }

    std::mutex mutex_;
    UsedPrimitives used_;
    const NameSet* names_ = nullptr;
    std::uint64_t load_ = 0;
    std::vector<Read> read_;
    std::shared_ptr<const BodyPosition::ExtremityDict> dict_;
};

TriggerRecords& trigger_records() {
    static TriggerRecords* const records = new TriggerRecords;
    return *records;
}

}  // namespace

BodyPosition::BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives)
    : _data(std::move(raw_body_data)), _used(std::move(used_primitives)) {
    _used_primitives = _used ? &*_used : &class_fields()._primitive_names;
    position_room().take(_primitives, _landmark_array);
    if (_data && !_data->empty()) _calculate_primitives();
}

BodyPosition::~BodyPosition() { position_room().give_back(_primitives, _landmark_array); }

PrimitiveState BodyPosition::get_primitive(const std::string& name) {
    const bool* found = _primitives.find(name);
    if (!found) return std::nullopt;
    return *found;
}

const NameSet& BodyPosition::get_primitives_names() { return *_used_primitives; }

void BodyPosition::_calculate_primitives() {
    const double min_confidence_threshold = shared_config().number("modules/body/min_confidence_threshold");
    const double circle_radius = shared_config().integer("modules/body/extremity_circle_radius");
    _calculate_extremity_primitives(circle_radius);
    _calculate_exercise_primitives(min_confidence_threshold);
}

void BodyPosition::_calculate_extremity_primitives(double circle_radius) {
    const ClassFields& fields = class_fields();
    _extremity_dict = trigger_records().current(_used, *_used_primitives, fields);
    if (fields._extremity_primitives.empty()) return;
    for (const auto& [name, record] : *_extremity_dict) {
        const auto [xt, yt] = record.coordinates;
        // A point this frame did not record (a pose point while only the extremities are
        // stored) cannot be in the target.
        const Coordinates* stored = _data->find(record.landmark);
        if (!stored || !stored->has_value()) continue;
        const auto x = static_cast<long long>(std::trunc((**stored)[0]));
        const auto y = static_cast<long long>(std::trunc((**stored)[1]));
        const double r = circle_radius;
        _primitives.set(name, xt - r <= x && x <= xt + r && yt - r <= y && y <= yt + r);
    }
}

void BodyPosition::_calculate_exercise_primitives(double min_confidence_threshold) {
    if (class_fields()._exercise_primitives.empty() || _data->size() < kPosePoints) return;
    _convert_data_to_array(*_data, _landmark_array);
    // The classifier compares with the classes in use and "idle", which joins the set in use.
    if (_used) {
        _used = with_idle(_used);
        _used_primitives = &*_used;
    }
    // Kept from frame to frame: one body position is computed at a time.
    thread_local VoteList votes;
    thread_local ScoreList smoothed;
    _get_pose_classification_object().vote(_landmark_array, _used_primitives, votes);
    _get_filtered_pose_classification_object().smooth(votes, smoothed);
    for (const auto& [name, score] : smoothed) _primitives.set(name, score > min_confidence_threshold);
}

PoseArray BodyPosition::_convert_data_to_array(const LandmarkMap& raw_body_data) {
    PoseArray rows;
    _convert_data_to_array(raw_body_data, rows);
    return rows;
}

void BodyPosition::_convert_data_to_array(const LandmarkMap& raw_body_data, PoseArray& rows) {
    rows.clear();
    for (const auto& [name, coordinates] : raw_body_data) {
        if (!coordinates) throw ValueError({"The body point has no coordinates:", name});
        rows.push_back({static_cast<float>((*coordinates)[0]), static_cast<float>((*coordinates)[1]),
                        static_cast<float>((*coordinates)[2])});
    }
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
