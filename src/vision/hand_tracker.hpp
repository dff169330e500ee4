#pragma once
// Hand tracking: palm detection, a rotated hand region, 21 landmarks and handedness per hand,
// tracked from frame to frame.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace velquin {

// One landmark, normalised: x and y are fractions of the frame's width and height (0 at the left
// and top edges; they may lie outside 0..1 for a point off the frame), z is the relative depth
// (the wrist at about 0, smaller nearer the camera, in about the units of x). Never clamped.
struct Landmark {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
};

struct HandResult {
    static constexpr int kNumLandmarks = 21;
    std::array<Landmark, kNumLandmarks> landmarks{};
    // "Left" or "Right", judged as for a mirrored (selfie) image.
    std::string label;
    // Probability of `label`.
    float handedness_score = 0.0F;
};

// The defaults are those of the tracking library the engine stands in for.
struct HandTrackerOptions {
    // When true every frame is treated as unrelated to the previous one (palm detection each
    // frame). Otherwise hands found in one frame are tracked into the next, and the palm
    // detector runs only while fewer than max_num_hands hands are tracked.
    bool static_image_mode = false;
    int max_num_hands = 2;
    // 0 = lite, 1 = full landmark and palm models.
    int model_complexity = 1;
    // A palm counts as found from this detector score on (0..1).
    float min_detection_confidence = 0.5F;
    // A hand is reported, and tracked on, while its presence score is at least this (0..1).
    float min_tracking_confidence = 0.5F;
    // At most this many inference threads (1 = the calling thread only); 0 = the tracker's share
    // of the cores the process may use (InferenceThreads). Never more than that share.
    int num_threads = 0;
};

// One tracker serves one thread at a time; trackers on different threads are independent. The
// engine's own tracker runs the search for a further hand, and a second hand's landmarks, on
// threads of its own beside the caller's.
class HandTracker {
public:
    virtual ~HandTracker() = default;
    // `rgb`: 8-bit, 3 channels, RGB order. Fills `hands` (cleared first) with at most
    // max_num_hands hands; a caller that keeps `hands` across frames allocates nothing.
    virtual void process(const cv::Mat& rgb, std::vector<HandResult>& hands) = 0;
    // The same, into a new vector (an implementation keeps it visible with `using HandTracker::process;`).
    std::vector<HandResult> process(const cv::Mat& rgb) {
        std::vector<HandResult> hands;
        process(rgb, hands);
        return hands;
    }
};

// The model files a hand tracker of the given complexity reads from a models folder.
std::vector<std::filesystem::path> hand_model_files(int model_complexity);

// Makes the real tracker from `models_dir` (the folder holding the .tflite files, e.g.
// data/ml_models). Raises FileNotFoundError naming the missing file, ValueError for a bad option.
std::unique_ptr<HandTracker> create_hand_tracker(const std::filesystem::path& models_dir,
                                                 const HandTrackerOptions& options = {});

}  // namespace velquin
