#include "vision/regions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <pthreadpool.h>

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

struct CropJob {
    const cv::Mat* rgb;
    int width;
    float lo, scale;
    Border border;
    float* tensor;
    float x0, y0, x_u, y_u, x_v, y_v;
};

void crop_row(const CropJob& job, int v) {
    const cv::Mat& rgb = *job.rgb;
    const int cols = rgb.cols;
    const int rows = rgb.rows;
    const std::uint8_t* base = rgb.data;
    const std::size_t step = rgb.step[0];
    const float lo = job.lo;
    const float scale = job.scale;
    // Offset that keeps the truncation below a floor for any point within reach of the frame.
    constexpr float kShift = 1 << 20;
    float x = job.x0 + job.x_v * static_cast<float>(v);
    float y = job.y0 + job.y_v * static_cast<float>(v);
    float* out = job.tensor + static_cast<std::ptrdiff_t>(v) * job.width * 3;
    for (int u = 0; u < job.width; ++u, x += job.x_u, y += job.y_u, out += 3) {
        const int ix = static_cast<int>(x + kShift) - (1 << 20);
        const int iy = static_cast<int>(y + kShift) - (1 << 20);
        const float ax = x - static_cast<float>(ix);
        const float ay = y - static_cast<float>(iy);
        if (ix >= 0 && iy >= 0 && ix + 1 < cols && iy + 1 < rows) {
            const std::uint8_t* p0 = base + static_cast<std::size_t>(iy) * step + 3 * static_cast<std::size_t>(ix);
            const std::uint8_t* p1 = p0 + step;
            const float w00 = scale * (1.0F - ax) * (1.0F - ay);
            const float w01 = scale * ax * (1.0F - ay);
            const float w10 = scale * (1.0F - ax) * ay;
            const float w11 = scale * ax * ay;
            for (int k = 0; k < 3; ++k)
                out[k] = lo + w00 * static_cast<float>(p0[k]) + w01 * static_cast<float>(p0[k + 3]) +
                         w10 * static_cast<float>(p1[k]) + w11 * static_cast<float>(p1[k + 3]);
            continue;
        }
        float acc[3] = {0.0F, 0.0F, 0.0F};
        if (job.border == Border::replicate) {
            const int xa = std::clamp(ix, 0, cols - 1), xb = std::clamp(ix + 1, 0, cols - 1);
            const int ya = std::clamp(iy, 0, rows - 1), yb = std::clamp(iy + 1, 0, rows - 1);
            const std::uint8_t* r0 = rgb.ptr<std::uint8_t>(ya);
            const std::uint8_t* r1 = rgb.ptr<std::uint8_t>(yb);
            for (int k = 0; k < 3; ++k) {
                const float top =
                    static_cast<float>(r0[3 * xa + k]) + ax * static_cast<float>(r0[3 * xb + k] - r0[3 * xa + k]);
                const float bottom =
                    static_cast<float>(r1[3 * xa + k]) + ax * static_cast<float>(r1[3 * xb + k] - r1[3 * xa + k]);
                acc[k] = top + ay * (bottom - top);
            }
        } else if (ix >= -1 && iy >= -1 && ix < cols && iy < rows) {
            const float wx[2] = {1.0F - ax, ax};
            const float wy[2] = {1.0F - ay, ay};
            for (int j = 0; j < 2; ++j) {
                const int yy = iy + j;
                if (yy < 0 || yy >= rows) continue;
                const std::uint8_t* row = rgb.ptr<std::uint8_t>(yy);
                for (int i = 0; i < 2; ++i) {
                    const int xx = ix + i;
                    if (xx < 0 || xx >= cols) continue;
                    const float w = wx[i] * wy[j];
                    for (int k = 0; k < 3; ++k) acc[k] += w * static_cast<float>(row[3 * xx + k]);
                }
            }
        }
        out[0] = lo + scale * acc[0];
        out[1] = lo + scale * acc[1];
        out[2] = lo + scale * acc[2];
    }
}

}  // namespace

void crop_to_tensor(const cv::Mat& rgb, const RotatedRect& r, int width, int height, float lo, float hi,
                    Border border, float* tensor, pthreadpool* pool) {
    if (rgb.empty() || rgb.type() != CV_8UC3) throw ValueError{"frame must be 8-bit RGB with 3 channels"};
    const float c = std::cos(r.rotation);
    const float s = std::sin(r.rotation);
    // Pixel centres on both sides: output pixel (u, v) samples region point ((u + 0.5) / width,
    // (v + 0.5) / height), and frame pixel (i, j) holds the value at (i + 0.5, j + 0.5).
    const float du = r.width / static_cast<float>(width);
    const float dv = r.height / static_cast<float>(height);
    const Point2 first = region_to_frame(r, 0.5F / static_cast<float>(width), 0.5F / static_cast<float>(height));
    const CropJob job{&rgb, width, lo, (hi - lo) / 255.0F, border, tensor, first.x - 0.5F, first.y - 0.5F,
                      c * du, s * du, -s * dv, c * dv};
    constexpr std::size_t kRowsPerTask = 16;
    pthreadpool_parallelize_1d_tile_1d(
        pool,
        [](void* j, std::size_t first_row, std::size_t rows) {
            for (std::size_t v = first_row; v < first_row + rows; ++v)
                crop_row(*static_cast<const CropJob*>(j), static_cast<int>(v));
        },
        const_cast<CropJob*>(&job), static_cast<std::size_t>(height), kRowsPerTask, 0);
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
