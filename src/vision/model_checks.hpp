#pragma once
// Checks shared by the trackers when they are made: options, model files, model shapes.
#include <cstddef>
#include <filesystem>
#include <vector>

namespace velquin {

class InferenceModel;

void check_confidences(float min_detection_confidence, float min_tracking_confidence);
// Raises FileNotFoundError naming the first of `files` missing from `dir`.
void require_model_files(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files);
// Raise ValueError when a file is some other model than the one expected.
void require_input(const InferenceModel& model, std::size_t side);
void require_output(const InferenceModel& model, std::size_t i, std::size_t size);

}  // namespace velquin
