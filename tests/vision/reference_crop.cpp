/*
 * Samples a rotated region of an image of three 8-bit channels into a float tensor, blending the
 * four nearest pixels. reference_crop turns the region into a start point and two step vectors,
 * and crop_row walks one output row along them. Rows share nothing but the read-only job, so their
 * order does not matter. The tensor is the caller's and takes width * height * 3 floats, row by
 * row with the channels together.
 */
#include "reference_crop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velquin::testing {

namespace {

// Positions here have pixel centres at whole numbers: (x0, y0) belongs to the first output pixel,
// the _u pair is the step to the next column and the _v pair the step to the next row.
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
    // Starting each row from a product keeps rounding in the column steps from carrying into the
    // next row.
    float x = job.x0 + job.x_v * static_cast<float>(v);
    float y = job.y0 + job.y_v * static_cast<float>(v);
    float* out = job.tensor + static_cast<std::ptrdiff_t>(v) * job.width * 3;
    for (int u = 0; u < job.width; ++u, x += job.x_u, y += job.y_u, out += 3) {
        // floor, not a plain cast: x = -0.25 must give ix = -1 and ax = 0.75, where a cast would
        // give 0 and a negative weight.
        const int ix = static_cast<int>(std::floor(x));
        const int iy = static_cast<int>(std::floor(y));
        const float ax = x - static_cast<float>(ix);
        const float ay = y - static_cast<float>(iy);
        if (ix >= 0 && iy >= 0 && ix + 1 < cols && iy + 1 < rows) {
            const std::uint8_t* p0 = base + static_cast<std::size_t>(iy) * step + 3 * static_cast<std::size_t>(ix);
            const std::uint8_t* p1 = p0 + step;
            // The scale is folded into the weights, so they add up to scale rather than 1.
            const float w00 = scale * (1.0F - ax) * (1.0F - ay);
            const float w01 = scale * ax * (1.0F - ay);
            const float w10 = scale * (1.0F - ax) * ay;
            const float w11 = scale * ax * ay;
            for (int k = 0; k < 3; ++k)
                out[k] = lo + w00 * static_cast<float>(p0[k]) + w01 * static_cast<float>(p0[k + 3]) +
                         w10 * static_cast<float>(p1[k]) + w11 * static_cast<float>(p1[k + 3]);
            continue;
        }
        // Unscaled, unlike the sum above; left at zero for a point beyond the image, which then
        // comes out as lo.
        float acc[3] = {0.0F, 0.0F, 0.0F};
        if (job.border == Border::replicate) {
            // Far outside, both neighbours clamp to the same edge pixel, so the fraction no longer
            // matters.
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
            // Neighbours outside count as zero and the weights are not renormalised: at x = -0.25
            // on an inner row, the first column gives 0.75 of its value.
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

// Bilinear in floats, one output pixel after the other.
void reference_crop(const cv::Mat& rgb, const RotatedRect& r, int width, int height, float lo, float hi,
                    Border border, float* tensor) {
    const float c = std::cos(r.rotation);
    const float s = std::sin(r.rotation);
    const float du = r.width / static_cast<float>(width);
    const float dv = r.height / static_cast<float>(height);
    const Point2 first = region_to_frame(r, 0.5F / static_cast<float>(width), 0.5F / static_cast<float>(height));
    // Taking off 0.5 moves from pixel edges to pixel centres: a point at 0.5 becomes 0 and reads
    // pixel 0 alone. The row step is the column direction turned by a right angle.
    const CropJob job{&rgb, width, lo, (hi - lo) / 255.0F, border, tensor, first.x - 0.5F, first.y - 0.5F,
                      c * du, s * du, -s * dv, c * dv};
    for (int v = 0; v < height; ++v) crop_row(job, v);
}

}  // namespace velquin::testing
