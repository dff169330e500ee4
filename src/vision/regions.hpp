#pragma once
// The geometry between a frame and a model: rotated square regions, the crop that feeds a
// model, and detections decoded from a detector's anchors.
#include <array>
#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace velquin {

// A rotated rectangle in frame pixels; rotation in radians, clockwise on the image (y down).
struct RotatedRect {
    float cx = 0.0F;
    float cy = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
    float rotation = 0.0F;
};

struct Point2 {
    float x = 0.0F;
    float y = 0.0F;
};

// Angle in [-pi, pi].
float normalize_radians(float angle);
// The rotation that turns the direction from `from` to `to` (pixels) upright.
float upright_rotation(Point2 from, Point2 to);

// The square around the whole frame that a detector sees (the frame letterboxed, centred).
RotatedRect letterbox_region(int frame_width, int frame_height);

enum class Border { black, replicate };

// Samples `region` of an 8-bit RGB frame into a width x height x 3 float tensor, bilinear on the
// 8-bit pixels (so within a rounding of 8-bit interpolation); outside the frame black or the
// nearest edge pixel; pixel values 0..255 map linearly onto lo..hi. Runs on the calling thread;
// once warm it allocates nothing.
void crop_to_tensor(const cv::Mat& rgb, const RotatedRect& region, int width, int height, float lo, float hi,
                    Border border, float* tensor);

// A point given in the region's unit square (0..1 across, 0..1 down) in frame pixels.
Point2 region_to_frame(const RotatedRect& region, float u, float v);

struct Detection {
    static constexpr int kMaxKeypoints = 7;
    float score = 0.0F;
    // Box and keypoints in frame pixels.
    float cx = 0.0F;
    float cy = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
    std::array<Point2, kMaxKeypoints> keypoints{};
};

// A single-shot detector's anchors and decoding, as its model was trained.
class AnchorDecoder {
public:
    // `strides`: one per output layer; equal consecutive strides share one grid (2 anchors each).
    AnchorDecoder(int input_size, const std::vector<int>& strides, int num_keypoints);
    std::size_t num_anchors() const { return anchors_.size(); }

    // Decodes the detector's outputs (regressors [anchors, 4 + 2 k], score logits [anchors]) into
    // `found` (cleared), keeping scores above `min_score`, mapped from the input square onto
    // `region` of the frame, then merges overlapping ones (weighted non-maximum suppression).
    // Highest score first. Allocates nothing once `found` has grown to its size.
    void decode(const float* regressors, const float* logits, float min_score, const RotatedRect& region,
                std::vector<Detection>& found);

private:
    int input_size_;
    int num_keypoints_;
    std::vector<Point2> anchors_;
    std::vector<Detection> candidates_;
    std::vector<Detection> rest_;
};

// Intersection over union of two axis-aligned boxes given by centre and size.
float box_iou(float acx, float acy, float aw, float ah, float bcx, float bcy, float bw, float bh);

}  // namespace velquin
