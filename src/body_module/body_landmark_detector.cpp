/*
 * Turns a camera frame into named body landmarks: get_raw_data runs the pose tracker on it, record
 * decides whether the person found can be the one seen before, and add_points writes the accepted
 * points. The last trunk and the count of frames since it carry over between calls, so one
 * detector must see the frames of one stream in order. Frames without a person must reach record
 * too, as the count advances there.
 */
#include "body_module/body_landmark_detector.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin {

namespace {
// Indices into PoseResult::landmarks, which must agree with the ankle rows of pose_point_table.
constexpr int kLeftAnkle = 27;
constexpr int kRightAnkle = 28;
}  // namespace

std::filesystem::path body_models_dir() {
    return std::filesystem::path(get_data_path()) / "ml_models";
}

// The models folder is looked up when the returned function is called, not when it is made.
PoseTrackerFactory real_pose_tracker_factory() {
    return [](const PoseTrackerOptions& options) {
        return create_pose_tracker(body_models_dir(), options);
    };
}

PoseTrackerOptions body_pose_tracker_options() {
    PoseTrackerOptions options;
    options.min_detection_confidence = 0.6F;
    options.min_tracking_confidence = 0.6F;
    return options;
}

const PointTable& BodyLandmarkDetector::pose_point_table() {
    static const PointTable table{
        {"nose", 0},           {"left_eye_inner", 1},  {"left_eye", 2},
        {"left_eye_outer", 3}, {"right_eye_inner", 4}, {"right_eye", 5},
        {"right_eye_outer", 6}, {"left_ear", 7},       {"right_ear", 8},
        {"mouth_left", 9},     {"mouth_right", 10},    {"left_shoulder", 11},
        {"right_shoulder", 12}, {"left_elbow", 13},    {"right_elbow", 14},
        {"left_wrist", 15},    {"right_wrist", 16},    {"left_pinky", 17},
        {"right_pinky", 18},   {"left_index", 19},     {"right_index", 20},
        {"left_thumb", 21},    {"right_thumb", 22},    {"left_hip", 23},
        {"right_hip", 24},     {"left_knee", 25},      {"right_knee", 26},
        {"left_ankle", 27},    {"right_ankle", 28},    {"left_heel", 29},
        {"right_heel", 30},    {"left_foot_index", 31}, {"right_foot_index", 32},
    };
    return table;
}

const PointTable& BodyLandmarkDetector::extremity_point_table() {
    static const PointTable table{
        {"nose_extremity", 0},        {"left_wrist_extremity", 16}, {"right_wrist_extremity", 15},
        {"left_ankle_extremity", 28}, {"right_ankle_extremity", 27},
    };
    return table;
}

BodyLandmarkDetector::BodyLandmarkDetector() : BodyLandmarkDetector(real_pose_tracker_factory()) {}

// The threshold is declared before _pose and so is read first: a missing key throws before a
// tracker is created.
BodyLandmarkDetector::BodyLandmarkDetector(const PoseTrackerFactory& make_tracker)
    : _ankle_visibility_threshold(shared_config().number("modules/body/ankle_visibility_threshold")),
      _pose(make_tracker(body_pose_tracker_options())) {
    if (!_pose) throw RuntimeError("The pose tracker could not be created");
}

void BodyLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    cv::cvtColor(image, _rgb, cv::COLOR_BGR2RGB);
    const bool found = _pose->process(_rgb, _found);
    record(raw_data, found ? &_found : nullptr, image.cols, image.rows);
}

namespace {
// A trunk moves at most this share of its size in a frame (some 4.5 m/s for an adult's), and
// grows or shrinks in the picture by at most this factor.
constexpr double kMostTrunkMove = 0.3;
constexpr double kMostTrunkGrowth = 1.25;
// After this many frames without a person, the next one found is not compared.
constexpr int kFramesCompared = 10;
}  // namespace

// Scaling to pixels first makes distances along both axes comparable. A trunk 150 px long with
// shoulders 100 apart and hips 60 apart compares 150, 100 and 90, giving size 150. The floor of
// 1.0 keeps the size above zero when the points coincide.
BodyLandmarkDetector::Trunk BodyLandmarkDetector::trunk_of(const PoseResult& found, double width, double height) {
    auto at = [&](int i) {
        const PoseLandmark& p = found.landmarks[static_cast<std::size_t>(i)];
        return std::pair<double, double>{p.x * width, p.y * height};
    };
    const auto [lsx, lsy] = at(11);
    const auto [rsx, rsy] = at(12);
    const auto [lhx, lhy] = at(23);
    const auto [rhx, rhy] = at(24);
    Trunk t{0.5 * (lhx + rhx), 0.5 * (lhy + rhy), 0.5 * (lsx + rsx), 0.5 * (lsy + rsy), 0.0};
    // The largest of the trunk's length and its widths: bending towards the camera shortens the
    // one, turning side-on narrows the others, and no movement does both at once.
    t.size = std::max({std::hypot(t.shoulder_x - t.hip_x, t.shoulder_y - t.hip_y), std::hypot(lsx - rsx, lsy - rsy),
                       1.5 * std::hypot(lhx - rhx, lhy - rhy), 1.0});
    return t;
}

// Both midpoints must stay within reach, and the size may change by the growth factor either way.
// For a trunk of size 100, one frame allows 30 px and sizes from 80 to 125; three frames allow 90
// px and about 51 to 195.
bool BodyLandmarkDetector::continues(const Trunk& before, const Trunk& now, int frames) {
    const double reach = kMostTrunkMove * before.size * frames;
    const double growth = std::pow(kMostTrunkGrowth, frames);
    return std::hypot(now.hip_x - before.hip_x, now.hip_y - before.hip_y) <= reach &&
           std::hypot(now.shoulder_x - before.shoulder_x, now.shoulder_y - before.shoulder_y) <= reach &&
           now.size <= before.size * growth && now.size * growth >= before.size;
}

void BodyLandmarkDetector::record(RawData& raw_data, const PoseResult* found, double width, double height) {
    // Counted before the early return, so consecutive finds are 1 apart. Nine empty frames between
    // two finds give 10, still compared; ten give 11, and the new trunk is accepted unchecked.
    ++_frames_since_trunk;
    if (!found) return;
    const Trunk now = trunk_of(*found, width, height);
    const bool compared = _last_trunk && _frames_since_trunk <= kFramesCompared;
    const bool jumped = compared && !continues(*_last_trunk, now, _frames_since_trunk);
    // Stored even after a jump, so the next frame is measured against the new place: a change of
    // person costs one frame if the new one then stays near.
    _last_trunk = now;
    _frames_since_trunk = 0;
    // Read as a frame in which no one was found.
    if (jumped) return;
    add_points(raw_data, *found, width, height);
}

void BodyLandmarkDetector::add_points(RawData& raw_data, const PoseResult& found, double width,
                                      double height) const {
    auto add = [&](const std::string& name, int index) {
        const PoseLandmark& p = found.landmarks[static_cast<std::size_t>(index)];
        raw_data.add_landmark("body", name,
                              Vec3{static_cast<double>(p.x) * width,
                                   static_cast<double>(p.y) * height, static_cast<double>(p.z)});
    };
    // The comparison is strict: with both ankles exactly at the threshold, only the extremity
    // points are added.
    if (found.landmarks[kLeftAnkle].visibility > _ankle_visibility_threshold ||
        found.landmarks[kRightAnkle].visibility > _ankle_visibility_threshold) {
        for (const auto& [name, index] : _landmark_index_dict) add(name, index);
    }
    for (const auto& [name, index] : _extremity_landmark_index_dict) add(name, index);
}

}  // namespace velquin
