#pragma once
// The crop into a model's input as the engine first did it, interpolating in floats: what the
// engine's crop is compared with.
#include <opencv2/core/mat.hpp>

#include "vision/regions.hpp"

namespace velquin::testing {

void reference_crop(const cv::Mat& rgb, const RotatedRect& region, int width, int height, float lo, float hi,
                    Border border, float* tensor);

}  // namespace velquin::testing
