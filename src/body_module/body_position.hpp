#pragma once
// The body's state in one frame: extremity-trigger primitives (a point within a square around
// its stored target) and exercise-state primitives (smoothed nearest-neighbour votes over the
// threshold).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "body_module/classification/classification_smoothing.hpp"
#include "body_module/classification/pose_classification.hpp"
#include "core/name_values.hpp"
#include "core/position.hpp"
#include "core/value.hpp"

namespace velquin {

class BodyPosition : public Position {
public:
    // What the kind reads from the shared configuration when it loads, once per process.
    struct ClassFields {
        std::string _exercise_mode;
        NameSet _exercise_primitives;   // the mode's exercise names and "idle"
        NameSet _extremity_primitives;  // the trigger names
        NameSet _primitive_names;       // both: the default set of names in use
        std::uint64_t _load = 0;        // which load made them: a load after a reset has another
    };
    // Loads them on the first call (KeyError "JSON path does not exist" for a missing key; a
    // failed load is tried again on the next call).
    static ClassFields& class_fields();
    // Forgets them, so the next use loads them again (tests with their own configuration).
    static void _reset_class_fields();

    // Shared by every body position; set by the body module's pre-initialisation.
    static std::shared_ptr<PoseClassification> pose_classification;
    static std::shared_ptr<EMASmoothing> filtered_pose_classification;

    BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives = {});
    ~BodyPosition() override;
    BodyPosition(const BodyPosition&) = delete;
    BodyPosition& operator=(const BodyPosition&) = delete;

    PrimitiveState get_primitive(const std::string& name) override;
    // The set in use; it holds "idle" once the exercise step has run.
    const NameSet& get_primitives_names() override;

    void _calculate_primitives();
    void _calculate_extremity_primitives(double circle_radius);
    void _calculate_exercise_primitives(double min_confidence_threshold);
    static PoseArray _convert_data_to_array(const LandmarkMap& raw_body_data);
    // The same into `rows`, which keeps its room.
    static void _convert_data_to_array(const LandmarkMap& raw_body_data, PoseArray& rows);
    static PoseClassification& _get_pose_classification_object();
    static EMASmoothing& _get_filtered_pose_classification_object();

    struct TriggerRecord {
        std::string landmark;
        std::array<int, 2> coordinates;
    };
    using ExtremityDict = std::map<std::string, TriggerRecord>;

    LandmarkMapPtr _data;
    NameValues<bool> _primitives;
    // The frames whose triggers in use and stored records are the same share one.
    std::shared_ptr<const ExtremityDict> _extremity_dict;
    PoseArray _landmark_array;

private:
    // The set as passed, or, once the exercise step has run, that set with "idle".
    UsedPrimitives _used;
    // *_used, or the class-level default set itself when none was passed.
    const NameSet* _used_primitives;
};

}  // namespace velquin
