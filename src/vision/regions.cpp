#include "vision/regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/errors.hpp"

namespace velquin {

float normalize_radians(float angle) {
    constexpr float two_pi = 2.0F * std::numbers::pi_v<float>;
    return angle - two_pi * std::floor((angle + std::numbers::pi_v<float>) / two_pi);
}

float upright_rotation(Point2 from, Point2 to) {
    return normalize_radians(std::numbers::pi_v<float> / 2.0F - std::atan2(-(to.y - from.y), to.x - from.x));
}

RotatedRect letterbox_region(int frame_width, int frame_height) {
    const float side = static_cast<float>(std::max(frame_width, frame_height));
    return {static_cast<float>(frame_width) / 2.0F, static_cast<float>(frame_height) / 2.0F, side, side, 0.0F};
}

Point2 region_to_frame(const RotatedRect& r, float u, float v) {
    const float a = (u - 0.5F) * r.width;
    const float b = (v - 0.5F) * r.height;
    const float c = std::cos(r.rotation);
    const float s = std::sin(r.rotation);
    return {r.cx + c * a - s * b, r.cy + s * a + c * b};
}

namespace {

// Sub-pixel positions in 1/256ths of a pixel, and the bilinear weights in the same steps.
constexpr int kFractionBits = 8;
constexpr int kOne = 1 << kFractionBits;

// std::lrint rounded, in the current rounding mode, without the library call that math errno
// makes of it: two calls per output pixel were a measurable share of a crop.
int round_to_int(float v) {
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<int>(std::lrint(v));
#endif
}

// One output pixel's channels, interpolated in whole numbers from the frame at the fixed-point
// position (x, y), scaled into the model's range: `scale` takes the weighted sum to the range.
void sample(const cv::Mat& rgb, Border border, int x, int y, float lo, float scale, float* out) {
    const int ix = x >> kFractionBits, iy = y >> kFractionBits;
    const int fx = x & (kOne - 1), fy = y & (kOne - 1);
    const int w[4] = {(kOne - fx) * (kOne - fy), fx * (kOne - fy), (kOne - fx) * fy, fx * fy};
    int sum[3] = {0, 0, 0};
    if (ix >= 0 && iy >= 0 && ix + 1 < rgb.cols && iy + 1 < rgb.rows) {
        const std::uint8_t* p0 = rgb.ptr<std::uint8_t>(iy) + 3 * ix;
        const std::uint8_t* p1 = rgb.ptr<std::uint8_t>(iy + 1) + 3 * ix;
        for (int k = 0; k < 3; ++k) sum[k] = w[0] * p0[k] + w[1] * p0[k + 3] + w[2] * p1[k] + w[3] * p1[k + 3];
    } else {
        // Near or past an edge: each of the four neighbours repeated from the edge, or black.
        for (int n = 0; n < 4; ++n) {
            int px = ix + (n & 1), py = iy + (n >> 1);
            if (border == Border::replicate) {
                px = std::clamp(px, 0, rgb.cols - 1);
                py = std::clamp(py, 0, rgb.rows - 1);
            } else if (px < 0 || py < 0 || px >= rgb.cols || py >= rgb.rows) {
                continue;
            }
            const std::uint8_t* p = rgb.ptr<std::uint8_t>(py) + 3 * px;
            for (int k = 0; k < 3; ++k) sum[k] += w[n] * p[k];
        }
    }
    for (int k = 0; k < 3; ++k) out[k] = lo + scale * static_cast<float>(sum[k]);
}

}  // namespace

void crop_to_tensor(const cv::Mat& rgb, const RotatedRect& r, int width, int height, float lo, float hi,
                    Border border, float* tensor) {
    if (rgb.empty() || rgb.type() != CV_8UC3) throw ValueError{"frame must be 8-bit RGB with 3 channels"};
    const float c = std::cos(r.rotation);
    const float s = std::sin(r.rotation);
    // Pixel centres on both sides: output pixel (u, v) samples region point ((u + 0.5) / width,
    // (v + 0.5) / height), and frame pixel (i, j) holds the value at (i + 0.5, j + 0.5).
    const float du = r.width / static_cast<float>(width);
    const float dv = r.height / static_cast<float>(height);
    const Point2 first = region_to_frame(r, 0.5F / static_cast<float>(width), 0.5F / static_cast<float>(height));
    // Interpolated on the 8-bit pixels in whole numbers, straight into the tensor: no buffer of
    // its own, and far quicker than interpolating in floats.
    const float scale = (hi - lo) / 255.0F / static_cast<float>(kOne * kOne);
    constexpr float one = kOne;
    // Farther out than any frame, and still whole numbers in 1/256ths.
    constexpr float kFar = 1e6F;
    for (int v = 0; v < height; ++v) {
        const float row_x = first.x - 0.5F - s * dv * static_cast<float>(v);
        const float row_y = first.y - 0.5F + c * dv * static_cast<float>(v);
        float* out = tensor + static_cast<std::size_t>(v) * static_cast<std::size_t>(width) * 3;
        for (int u = 0; u < width; ++u, out += 3) {
            const float x = row_x + c * du * static_cast<float>(u);
            const float y = row_y + s * du * static_cast<float>(u);
            sample(rgb, border, round_to_int(std::clamp(x, -kFar, kFar) * one),
                   round_to_int(std::clamp(y, -kFar, kFar) * one), lo, scale, out);
        }
    }
}

float box_iou(float acx, float acy, float aw, float ah, float bcx, float bcy, float bw, float bh) {
    const float ix = std::min(acx + aw / 2, bcx + bw / 2) - std::max(acx - aw / 2, bcx - bw / 2);
    const float iy = std::min(acy + ah / 2, bcy + bh / 2) - std::max(acy - ah / 2, bcy - bh / 2);
    if (ix <= 0.0F || iy <= 0.0F) return 0.0F;
    const float inter = ix * iy;
    const float uni = aw * ah + bw * bh - inter;
    return uni > 0.0F ? inter / uni : 0.0F;
}

AnchorDecoder::AnchorDecoder(int input_size, const std::vector<int>& strides, int num_keypoints)
    : input_size_(input_size), num_keypoints_(num_keypoints) {
    if (num_keypoints > Detection::kMaxKeypoints) throw ValueError{"too many keypoints"};
    for (std::size_t layer = 0; layer < strides.size();) {
        std::size_t same = layer;
        while (same < strides.size() && strides[same] == strides[layer]) ++same;
        const int per_cell = 2 * static_cast<int>(same - layer);
        const int cells = (input_size + strides[layer] - 1) / strides[layer];
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x)
                for (int a = 0; a < per_cell; ++a)
                    anchors_.push_back({(static_cast<float>(x) + 0.5F) / static_cast<float>(cells),
                                        (static_cast<float>(y) + 0.5F) / static_cast<float>(cells)});
        layer = same;
    }
    candidates_.reserve(anchors_.size());
    rest_.reserve(anchors_.size());
}

void AnchorDecoder::decode(const float* reg, const float* logits, float min_score, const RotatedRect& region,
                           std::vector<Detection>& found) {
    found.clear();
    candidates_.clear();
    const int stride = 4 + 2 * num_keypoints_;
    const float size = static_cast<float>(input_size_);
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
        const float logit = std::clamp(logits[i], -100.0F, 100.0F);
        const float score = 1.0F / (1.0F + std::exp(-logit));
        if (score < min_score) continue;
        const float* r = reg + i * static_cast<std::size_t>(stride);
        const Point2 a = anchors_[i];
        Detection d;
        d.score = score;
        // The region is upright (a letterbox), so sizes scale by its side.
        const Point2 centre = region_to_frame(region, r[0] / size + a.x, r[1] / size + a.y);
        d.cx = centre.x;
        d.cy = centre.y;
        d.width = r[2] / size * region.width;
        d.height = r[3] / size * region.height;
        for (int k = 0; k < num_keypoints_; ++k)
            d.keypoints[static_cast<std::size_t>(k)] =
                region_to_frame(region, r[4 + 2 * k] / size + a.x, r[5 + 2 * k] / size + a.y);
        candidates_.push_back(d);
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Detection& a, const Detection& b) { return a.score > b.score; });
    // Weighted non-maximum suppression: each group of boxes overlapping the best remaining one
    // becomes their score-weighted mean, with the best one's score.
    constexpr float kIou = 0.3F;
    while (!candidates_.empty()) {
        const Detection best = candidates_.front();
        rest_.clear();
        Detection sum;
        float weights = 0.0F;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (const auto& c : candidates_) {
            if (box_iou(best.cx, best.cy, best.width, best.height, c.cx, c.cy, c.width, c.height) > kIou ||
                &c == &candidates_.front()) {
                const float w = c.score;
                weights += w;
                x0 += w * (c.cx - c.width / 2);
                x1 += w * (c.cx + c.width / 2);
                y0 += w * (c.cy - c.height / 2);
                y1 += w * (c.cy + c.height / 2);
                for (int k = 0; k < num_keypoints_; ++k) {
                    sum.keypoints[static_cast<std::size_t>(k)].x += w * c.keypoints[static_cast<std::size_t>(k)].x;
                    sum.keypoints[static_cast<std::size_t>(k)].y += w * c.keypoints[static_cast<std::size_t>(k)].y;
                }
            } else {
                rest_.push_back(c);
            }
        }
        Detection merged;
        merged.score = best.score;
        merged.cx = (x0 + x1) / (2 * weights);
        merged.cy = (y0 + y1) / (2 * weights);
        merged.width = (x1 - x0) / weights;
        merged.height = (y1 - y0) / weights;
        for (int k = 0; k < num_keypoints_; ++k) {
            merged.keypoints[static_cast<std::size_t>(k)].x = sum.keypoints[static_cast<std::size_t>(k)].x / weights;
            merged.keypoints[static_cast<std::size_t>(k)].y = sum.keypoints[static_cast<std::size_t>(k)].y / weights;
        }
        found.push_back(merged);
        candidates_.swap(rest_);
    }
}

}  // namespace velquin
