#pragma once
// Finds the person in a frame and records, in pixels of the frame, the 33 pose points (only
// when an ankle is visible enough) and the five extremity points under the user's own sides.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/module.hpp"
#include "core/raw_data.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin {

using PoseTrackerFactory = std::function<std::unique_ptr<PoseTracker>(const PoseTrackerOptions&)>;

// The folder of the pose models: data/ml_models of the data folder.
std::filesystem::path body_models_dir();
// The real tracker from body_models_dir() (FileNotFoundError naming a missing model).
PoseTrackerFactory real_pose_tracker_factory();
// Detection and tracking confidence 0.6, every other option the tracker's default.
PoseTrackerOptions body_pose_tracker_options();

using PointTable = std::vector<std::pair<std::string, int>>;

class BodyLandmarkDetector : public LandmarkDetector {
public:
    // Reads modules/body/ankle_visibility_threshold once (KeyError "JSON path does not exist").
    BodyLandmarkDetector();
    explicit BodyLandmarkDetector(const PoseTrackerFactory& make_tracker);

    // Adds nothing when no person is found; the frame is not changed.
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;
    // What get_raw_data records of one frame of this size: nothing when no person was found
    // (found is null), or when the trunk found lies farther from the last frame's than a body
    // moves in the time between (the tracker took up another person, or points of two); else
    // add_points.
    void record(RawData& raw_data, const PoseResult* found, double width, double height);
    // The pose points (when an ankle is visible enough) and the extremity points.
    void add_points(RawData& raw_data, const PoseResult& found, double width, double height) const;

    // Pose point name -> tracker index, in index order.
    static const PointTable& pose_point_table();
    // Extremity name -> tracker index; wrists and ankles crossed, as the frame is mirrored.
    static const PointTable& extremity_point_table();

    const PointTable _landmark_index_dict = pose_point_table();
    const PointTable _extremity_landmark_index_dict = extremity_point_table();
    double _ankle_visibility_threshold;

    // Where the hips and shoulders were, in pixels, and how large the trunk was.
    struct Trunk {
        double hip_x, hip_y, shoulder_x, shoulder_y, size;
    };
    static Trunk trunk_of(const PoseResult& found, double width, double height);
    // Whether `now` can follow `before` after `frames` frames.
    static bool continues(const Trunk& before, const Trunk& now, int frames);

private:
    std::unique_ptr<PoseTracker> _pose;
    std::optional<Trunk> _last_trunk;
    int _frames_since_trunk = 0;
    // Kept across frames so a warm detector allocates nothing per frame.
    cv::Mat _rgb;
    PoseResult _found;
};

}  // namespace velquin
