/*
 * Maps a model complexity to the file names each tracker needs, and checks a request in a fixed
 * order: first the complexity's range, then the presence of each file under the models directory.
 * The first check that fails raises its own error.
 */
#include "core/errors.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin {

namespace {

void require_files(const std::filesystem::path& models_dir, const std::vector<std::filesystem::path>& files) {
    for (const auto& f : files) {
        const auto path = models_dir / f;
        // Links are followed, so a link to a model passes, while a directory of that name does
        // not.
        if (!std::filesystem::is_regular_file(path)) throw FileNotFoundError{"model file not found:", path.string()};
    }
}

}  // namespace

// Any value but 0 gives the full models; the range is the creator's to check.
std::vector<std::filesystem::path> hand_model_files(int model_complexity) {
    if (model_complexity == 0) return {"palm_detection_lite.tflite", "hand_landmark_lite.tflite"};
    return {"palm_detection_full.tflite", "hand_landmark_full.tflite"};
}

std::vector<std::filesystem::path> pose_model_files(int model_complexity) {
    static const char* const landmark[] = {"pose_landmark_lite.tflite", "pose_landmark_full.tflite",
                                           "pose_landmark_heavy.tflite"};
    // 0 picks lite, 2 heavy and any other value full, so the index stays within the array.
    return {"pose_detection.tflite", landmark[model_complexity == 0 ? 0 : model_complexity == 2 ? 2 : 1]};
}

std::unique_ptr<HandTracker> create_hand_tracker(const std::filesystem::path& models_dir,
                                                 const HandTrackerOptions& options) {
    // Comes before the file check, since hand_model_files would quietly take 7 as full.
    if (options.model_complexity < 0 || options.model_complexity > 1)
        throw ValueError{"model_complexity must be 0 or 1, got", std::to_string(options.model_complexity)};
    require_files(models_dir, hand_model_files(options.model_complexity));
    throw NotImplementedError{"the hand tracker is not built yet"};
}

std::unique_ptr<PoseTracker> create_pose_tracker(const std::filesystem::path& models_dir,
                                                 const PoseTrackerOptions& options) {
    if (options.model_complexity < 0 || options.model_complexity > 2)
        throw ValueError{"model_complexity must be 0, 1 or 2, got", std::to_string(options.model_complexity)};
    require_files(models_dir, pose_model_files(options.model_complexity));
    throw NotImplementedError{"the pose tracker is not built yet"};
}

}  // namespace velquin
