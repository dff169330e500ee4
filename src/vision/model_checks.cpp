/*
 * Guards a tracker's construction by throwing on bad options, absent files or models of the wrong
 * shape, so that later code can index the model buffers without checking their sizes again.
 */
#include "vision/model_checks.hpp"

#include "core/errors.hpp"
#include "vision/inference.hpp"

namespace velquin {

void check_confidences(float min_detection_confidence, float min_tracking_confidence) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    for (float c : {min_detection_confidence, min_tracking_confidence})
        if (!(c >= 0.0F && c <= 1.0F)) throw ValueError{"confidence must lie between 0 and 1, got", std::to_string(c)};
}

void require_model_files(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files) {
    for (const auto& f : files)
        if (!std::filesystem::is_regular_file(dir / f))
            throw FileNotFoundError{"model file not found:", (dir / f).string()};
}

void require_input(const InferenceModel& m, std::size_t side) {
    // Batch of one, then the two sides and the channels: a side of 224 demands exactly {1, 224,
    // 224, 3}.
    const std::vector<std::size_t> want{1, side, side, 3};
    if (m.input_info().shape != want)
        throw ValueError{"model " + m.file().string() + " is not the expected one: its input is not " +
                         std::to_string(side) + " x " + std::to_string(side) + " RGB"};
}

void require_output(const InferenceModel& m, std::size_t i, std::size_t size) {
    // The total count is compared, not the arrangement of the dimensions.
    if (m.output_info(i).size() != size)
        throw ValueError{"model " + m.file().string() + " is not the expected one: output " + m.output_info(i).name +
                         " has " + std::to_string(m.output_info(i).size()) + " values, expected " +
                         std::to_string(size)};
}

}  // namespace velquin
