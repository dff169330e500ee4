#pragma once
// Pose tracking: person detection, a rotated body region, 33 landmarks with visibility,
// tracked from frame to frame.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace velquin {

struct PoseLandmark {
    // Normalised like Landmark: fractions of the frame's width and height, never clamped; z the
    // relative depth (the hips' centre at about 0, smaller nearer the camera).
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    // Probability (0..1) that the point is visible, not hidden or off the frame.
    float visibility = 0.0F;
};

struct PoseResult {
    static constexpr int kNumLandmarks = 33;
    std::array<PoseLandmark, kNumLandmarks> landmarks{};
};

// The defaults are those of the tracking library the engine stands in for.
struct PoseTrackerOptions {
    // When true every frame is searched anew; otherwise the pose found in one frame is tracked
    // into the next and the person detector runs only when the pose is lost.
    bool static_image_mode = false;
    // 0 = lite, 1 = full, 2 = heavy landmark model.
    int model_complexity = 1;
    float min_detection_confidence = 0.5F;
    // A pose is reported, and tracked on, while its presence score is at least this (0..1).
    float min_tracking_confidence = 0.5F;
    // In video mode, smooth the points over time (less jitter, a little lag).
    bool smooth_landmarks = true;
    // At most this many inference threads (1 = the calling thread only); 0 = the tracker's share
    // of the cores the process may use (InferenceThreads). Never more than that share.
    int num_threads = 0;
};

// One tracker serves one thread at a time; trackers on different threads are independent.
class PoseTracker {
public:
    virtual ~PoseTracker() = default;
    // `rgb`: 8-bit, 3 channels, RGB order. Returns true and fills `pose` when a person is found.
    virtual bool process(const cv::Mat& rgb, PoseResult& pose) = 0;
    // The same, as an optional (an implementation keeps it visible with `using PoseTracker::process;`).
    std::optional<PoseResult> process(const cv::Mat& rgb) {
        PoseResult pose;
        if (!process(rgb, pose)) return std::nullopt;
        return pose;
    }
};

std::vector<std::filesystem::path> pose_model_files(int model_complexity);

// Makes the real tracker from `models_dir` (e.g. data/ml_models). Raises FileNotFoundError
// naming the missing file, ValueError for a bad option.
std::unique_ptr<PoseTracker> create_pose_tracker(const std::filesystem::path& models_dir,
                                                 const PoseTrackerOptions& options = {});

}  // namespace velquin
