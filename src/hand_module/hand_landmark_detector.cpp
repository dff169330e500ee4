/*
 * Turns a camera frame into named hand points. The frame is converted to RGB, the tracker fills a
 * reused list of hands, and each hand's base landmarks are recorded before the derived ones. The
 * derived steps read their inputs back from the RawData, so the order base points, palm centre,
 * palm normal must be kept. The tracker comes from a factory, so a caller can supply a different
 * one.
 */
#include "hand_module/hand_landmark_detector.hpp"

#include <opencv2/imgproc.hpp>

#include "core/errors.hpp"
#include "hand_module/hand_config.hpp"
#include "tools/json_editors/data_path.hpp"

namespace velquin {

std::filesystem::path hand_models_dir() {
    return std::filesystem::path(get_data_path()) / "ml_models";
}

HandTrackerFactory real_hand_tracker_factory() {
    return [](const HandTrackerOptions& options) {
        // The models folder is looked up when the factory runs, not when it is made.
        return create_hand_tracker(hand_models_dir(), options);
    };
}

namespace {

HandTrackerOptions options_from_config() {
    HandTrackerOptions options;
    options.min_detection_confidence =
        static_cast<float>(shared_config().number("modules/hand/min_detection_confidence"));
    options.min_tracking_confidence =
        static_cast<float>(shared_config().number("modules/hand/min_tracking_confidence"));
    options.max_num_hands = shared_config().integer("modules/hand/max_num_hands");
    // A video stream: a hand found in one frame is tracked into the next.
    options.static_image_mode = false;
    options.model_complexity = 1;
    return options;
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Swapping the operands negates the result, which _add_palm_normal() relies on: (1,0,0) with
// (0,1,0) gives (0,0,1), reversed (0,0,-1).
Vec3 cross(const Vec3& u, const Vec3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// A copy: recording the next point may move the stored ones.
Vec3 recorded(const RawData& raw_data, const std::string& bodypart_name,
                     const char* landmark_name) {
    const Vec3* v = raw_data.get_landmark(bodypart_name, landmark_name);
    if (!v) throw KeyError({"Hand landmark not found:", bodypart_name, landmark_name});
    return *v;
}

}  // namespace

const std::vector<std::pair<int, std::string>>& HandLandmarkDetector::point_table() {
    static const std::vector<std::pair<int, std::string>> table{
        {4, "thumb_tip"},     {8, "index_tip"},     {12, "middle_tip"},   {16, "ring_tip"},
        {20, "pinky_tip"},    {2, "thumb_base"},    {5, "index_base"},    {9, "middle_base"},
        {13, "ring_base"},    {17, "pinky_base"},   {0, "wrist"},         {3, "thumb_upperj"},
        {7, "index_upperj"},  {11, "middle_upperj"}, {15, "ring_upperj"}, {19, "pinky_upperj"},
    };
    return table;
}

HandLandmarkDetector::HandLandmarkDetector() : HandLandmarkDetector(real_hand_tracker_factory()) {}

HandLandmarkDetector::HandLandmarkDetector(const HandTrackerFactory& make_tracker)
    : _hands(make_tracker(options_from_config())) {
    // A factory may return null; stopping here lets get_raw_data() and hands() dereference _hands
    // without a test.
    if (!_hands) throw RuntimeError("The hand tracker could not be created");
}

void HandLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    cv::cvtColor(image, _rgb, cv::COLOR_BGR2RGB);
    _hands->process(_rgb, _found);
    for (const HandResult& hand : _found) {
        _add_base_landmarks(raw_data, hand.label, hand.landmarks);
        _add_derived_landmarks(raw_data, hand.label);
    }
}

void HandLandmarkDetector::_add_base_landmarks(
    RawData& raw_data, const std::string& bodypart_name,
    const std::array<Landmark, HandResult::kNumLandmarks>& landmarks) {
    for (const auto& [index, name] : landmark_names) {
        // The index is not checked, so each one in point_table() must stay below kNumLandmarks.
        const Landmark& p = landmarks[static_cast<std::size_t>(index)];
        raw_data.add_landmark(bodypart_name, name, Vec3{p.x, p.y, p.z});
    }
}

void HandLandmarkDetector::_add_derived_landmarks(RawData& raw_data,
                                                  const std::string& bodypart_name) {
    _add_palm_center(raw_data, bodypart_name);
    _add_palm_normal(raw_data, bodypart_name);
}

void HandLandmarkDetector::_add_palm_center(RawData& raw_data, const std::string& bodypart_name) {
    // The centre is the midpoint of these two on each axis: y values of 0.8 and 0.4 give 0.6.
    const Vec3 middle_base = recorded(raw_data, bodypart_name, "middle_base");
    const Vec3 wrist = recorded(raw_data, bodypart_name, "wrist");
    raw_data.add_landmark(bodypart_name, "palm_center",
                          Vec3{(middle_base[0] + wrist[0]) / 2.0, (middle_base[1] + wrist[1]) / 2.0,
                               (middle_base[2] + wrist[2]) / 2.0});
}

// The cross product of the edges from the palm centre to the index and pinky bases is
// perpendicular to both. It is not scaled to unit length, and the centre is added to store a
// point, so a reader must subtract palm_center to get the direction back. For "Left", a = (0.1,
// -0.1, 0) and b = (-0.1, -0.1, 0) give a depth of -0.01 - 0.01 = -0.02.
void HandLandmarkDetector::_add_palm_normal(RawData& raw_data, const std::string& bodypart_name) {
    const Vec3 center = recorded(raw_data, bodypart_name, "palm_center");
    const Vec3 a = minus(recorded(raw_data, bodypart_name, "index_base"), center);
    const Vec3 b = minus(recorded(raw_data, bodypart_name, "pinky_base"), center);
    // Opposite operand orders make the normal's depth negative for either hand whose palm faces
    // the camera.
    Vec3 n;
    if (bodypart_name == "Left") {
        n = cross(a, b);
    } else if (bodypart_name == "Right") {
        n = cross(b, a);
    } else {
        // Any other label gets no palm_normal, though its palm centre and base points are already
        // recorded.
        return;
    }
    raw_data.add_landmark(bodypart_name, "palm_normal",
                          Vec3{n[0] + center[0], n[1] + center[1], n[2] + center[2]});
}

}  // namespace velquin
