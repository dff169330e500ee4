#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/errors.hpp"
#include "reference_crop.hpp"
#include "test_paths.hpp"
#include "vision/regions.hpp"

namespace velquin {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(Regions, UprightRotationTurnsTheDirectionUp) {
    struct Case {
        Point2 to;
        float rotation;
    };
    // From (0, 0) in image coordinates (y down).
    const Case cases[] = {{{0, -1}, 0.0F}, {{1, 0}, kPi / 2}, {{-1, 0}, -kPi / 2}, {{1, -1}, kPi / 4}, {{0, 1}, kPi}};
    for (const auto& c : cases) {
        const float r = upright_rotation({0, 0}, c.to);
        EXPECT_NEAR(std::abs(normalize_radians(r - c.rotation)), 0.0F, 1e-5F) << c.to.x << "," << c.to.y;
    }
    EXPECT_NEAR(normalize_radians(3 * kPi), -kPi, 1e-5F);
    EXPECT_NEAR(normalize_radians(-kPi / 2 - 4 * kPi), -kPi / 2, 1e-4F);
}

TEST(Regions, RegionPointsMapOntoTheFrame) {
    const RotatedRect upright{100, 50, 40, 20, 0};
    const Point2 corner = region_to_frame(upright, 0, 0);
    EXPECT_FLOAT_EQ(corner.x, 80);
    EXPECT_FLOAT_EQ(corner.y, 40);
    // Turned a quarter clockwise: the region's "up" points to the frame's right... its top-left
    // corner lies at the frame's top right of the centre.
    const RotatedRect turned{100, 50, 40, 40, kPi / 2};
    const Point2 top_left = region_to_frame(turned, 0, 0);
    EXPECT_NEAR(top_left.x, 120, 1e-4);
    EXPECT_NEAR(top_left.y, 30, 1e-4);
    const Point2 middle = region_to_frame(turned, 0.5F, 0.5F);
    EXPECT_NEAR(middle.x, 100, 1e-4);
    EXPECT_NEAR(middle.y, 50, 1e-4);
}

TEST(Regions, LetterboxIsTheSquareAroundTheFrame) {
    const RotatedRect r = letterbox_region(640, 480);
    EXPECT_FLOAT_EQ(r.cx, 320);
    EXPECT_FLOAT_EQ(r.cy, 240);
    EXPECT_FLOAT_EQ(r.width, 640);
    EXPECT_FLOAT_EQ(r.height, 640);
}

cv::Mat gradient_frame(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 10), static_cast<uchar>(y * 10), 7);
    return m;
}

TEST(Regions, CropOfTheWholeFrameReproducesItsPixels) {
    const cv::Mat frame = gradient_frame(6, 4);
    std::vector<float> t(6 * 4 * 3);
    crop_to_tensor(frame, {3, 2, 6, 4, 0}, 6, 4, 0.0F, 255.0F, Border::black, t.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(t[static_cast<std::size_t>((y * 6 + x) * 3 + c)], frame.at<cv::Vec3b>(y, x)[c], 1e-3) << x << "," << y;
}

TEST(Regions, CropScalesValuesAndFillsOutsideByBorderMode) {
    const cv::Mat frame(4, 4, CV_8UC3, cv::Scalar(255, 0, 51));
    std::vector<float> t(8 * 8 * 3);
    // The region is twice the frame, so its outer ring lies outside.
    crop_to_tensor(frame, {2, 2, 8, 8, 0}, 8, 8, -1.0F, 1.0F, Border::black, t.data());
    EXPECT_FLOAT_EQ(t[0], -1.0F);  // black outside
    const std::size_t centre = static_cast<std::size_t>((4 * 8 + 4) * 3);
    EXPECT_NEAR(t[centre + 0], 1.0F, 1e-5);
    EXPECT_NEAR(t[centre + 1], -1.0F, 1e-5);
    EXPECT_NEAR(t[centre + 2], -0.6F, 1e-5);
    crop_to_tensor(frame, {2, 2, 8, 8, 0}, 8, 8, -1.0F, 1.0F, Border::replicate, t.data());
    EXPECT_NEAR(t[0], 1.0F, 1e-5);
}

TEST(Regions, RotatedCropTurnsTheImage) {
    const cv::Mat frame = gradient_frame(5, 5);
    std::vector<float> t(5 * 5 * 3);
    // A quarter turn clockwise: the crop's top row is the frame's right column, top to bottom.
    crop_to_tensor(frame, {2.5F, 2.5F, 5, 5, kPi / 2}, 5, 5, 0.0F, 255.0F, Border::black, t.data());
    for (int u = 0; u < 5; ++u) {
        EXPECT_NEAR(t[static_cast<std::size_t>(u * 3 + 0)], frame.at<cv::Vec3b>(u, 4)[0], 1e-2) << u;
        EXPECT_NEAR(t[static_cast<std::size_t>(u * 3 + 1)], frame.at<cv::Vec3b>(u, 4)[1], 1e-2) << u;
    }
}

// The crop interpolates on the 8-bit pixels: on the photographs, for the regions the trackers
// cut (the whole frame letterboxed, a turned hand, a body reaching past the frame's edge), it
// gives what interpolating in floats gives, within the rounding of 8-bit interpolation.
TEST(Regions, CropMatchesTheFloatCropOnThePhotographs) {
    VELQUIN_SKIP_WITHOUT(testing::fixtures_dir(), {"hands/thumbs-up.png", "pose/sitting.jpg"});
    struct Case {
        const char* what;
        RotatedRect region;
        int side;
        float lo, hi;
        Border border;
    };
    const Case cases[] = {
        {"palm detector input", {}, 192, 0.0F, 1.0F, Border::black},
        {"pose detector input", {}, 224, -1.0F, 1.0F, Border::black},
        {"hand turned 30 degrees", {300, 260, 220, 220, kPi / 6}, 224, 0.0F, 1.0F, Border::black},
        {"hand turned upside down, near the corner", {80, 90, 260, 260, -2.5F}, 224, 0.0F, 1.0F, Border::black},
        {"body past the bottom edge", {320, 400, 700, 700, 0.1F}, 256, 0.0F, 1.0F, Border::black},
        {"body past the edge, edge pixels repeated", {320, 400, 700, 700, 0.1F}, 256, 0.0F, 1.0F, Border::replicate},
    };
    for (const char* photo : {"hands/thumbs-up.png", "pose/sitting.jpg"}) {
        const cv::Mat photograph = cv::imread((testing::fixtures_dir() / photo).string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(photograph.empty()) << photo;
        cv::Mat image;
        cv::resize(photograph, image, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        for (const Case& c : cases) {
            const RotatedRect region = c.region.width > 0 ? c.region : letterbox_region(image.cols, image.rows);
            const std::size_t n = static_cast<std::size_t>(c.side) * c.side * 3;
            std::vector<float> fast(n), exact(n);
            crop_to_tensor(image, region, c.side, c.side, c.lo, c.hi, c.border, fast.data());
            testing::reference_crop(image, region, c.side, c.side, c.lo, c.hi, c.border, exact.data());
            // Differences in 8-bit steps.
            const float step = (c.hi - c.lo) / 255.0F;
            double sum = 0.0, most = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double d = std::abs(fast[i] - exact[i]) / step;
                sum += d;
                most = std::max(most, d);
            }
            EXPECT_LT(sum / static_cast<double>(n), 0.35) << photo << ", " << c.what;
            EXPECT_LT(most, 6.0) << photo << ", " << c.what;
        }
    }
}

TEST(Regions, CropRejectsFramesThatAreNotRgb) {
    std::vector<float> t(4 * 4 * 3);
    const cv::Mat gray(4, 4, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(crop_to_tensor(gray, {2, 2, 4, 4, 0}, 4, 4, 0, 1, Border::black, t.data()), ValueError);
    EXPECT_THROW(crop_to_tensor(cv::Mat(), {2, 2, 4, 4, 0}, 4, 4, 0, 1, Border::black, t.data()), ValueError);
}

TEST(AnchorDecoder, AnchorCountsMatchTheDetectors) {
    EXPECT_EQ(AnchorDecoder(192, {8, 16, 16, 16}, 7).num_anchors(), 2016U);
    EXPECT_EQ(AnchorDecoder(224, {8, 16, 32, 32, 32}, 4).num_anchors(), 2254U);
}

// A toy detector of input 16 with one stride-8 layer: 2 x 2 cells, 2 anchors each, anchor
// centres at 0.25 and 0.75; one keypoint.
struct Toy {
    AnchorDecoder decoder{16, {8}, 1};
    std::vector<float> reg = std::vector<float>(8 * 6, 0.0F);
    std::vector<float> logits = std::vector<float>(8, -100.0F);
    void set(int anchor, float logit, float dx, float dy, float w, float h, float kx, float ky) {
        logits[static_cast<std::size_t>(anchor)] = logit;
        float* r = &reg[static_cast<std::size_t>(anchor) * 6];
        r[0] = dx, r[1] = dy, r[2] = w, r[3] = h, r[4] = kx, r[5] = ky;
    }
};

TEST(AnchorDecoder, DecodesBoxesAndKeypointsOntoTheRegion) {
    Toy toy;
    toy.set(0, 2.0F, 1.6F, 0.0F, 8.0F, 4.0F, -1.6F, 1.6F);  // anchor (0.25, 0.25)
    std::vector<Detection> found;
    // The region maps the unit square onto 0..160 (twice the frame's 80 x 80 at 0,0 ... a 160 square).
    toy.decoder.decode(toy.reg.data(), toy.logits.data(), 0.5F, {80, 80, 160, 160, 0}, found);
    ASSERT_EQ(found.size(), 1U);
    const Detection& d = found[0];
    EXPECT_NEAR(d.score, 1.0F / (1.0F + std::exp(-2.0F)), 1e-6);
    EXPECT_NEAR(d.cx, (0.25F + 0.1F) * 160, 1e-3);
    EXPECT_NEAR(d.cy, 0.25F * 160, 1e-3);
    EXPECT_NEAR(d.width, 0.5F * 160, 1e-3);
    EXPECT_NEAR(d.height, 0.25F * 160, 1e-3);
    EXPECT_NEAR(d.keypoints[0].x, 0.15F * 160, 1e-3);
    EXPECT_NEAR(d.keypoints[0].y, 0.35F * 160, 1e-3);
}

TEST(AnchorDecoder, MergesOverlappingBoxesWeightedByScore) {
    Toy toy;
    // Anchors 0 and 1 share the cell centre (0.25, 0.25): two overlapping boxes; anchor 6 is
    // the far cell (0.75, 0.75); anchor 2 scores below the bar.
    toy.set(0, std::log(3.0F), 0.0F, 0.0F, 8.0F, 8.0F, 0.0F, 0.0F);   // score 0.75
    toy.set(1, std::log(1.0F / 3.0F) + 1e-3F, 1.6F, 0.0F, 8.0F, 8.0F, 1.6F, 0.0F);  // ~0.25
    toy.set(6, 0.0F, 0.0F, 0.0F, 4.0F, 4.0F, 0.0F, 0.0F);             // 0.5
    toy.set(2, -3.0F, 0.0F, 0.0F, 8.0F, 8.0F, 0.0F, 0.0F);
    std::vector<Detection> found;
    toy.decoder.decode(toy.reg.data(), toy.logits.data(), 0.2F, {0.5F, 0.5F, 1, 1, 0}, found);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_NEAR(found[0].score, 0.75F, 1e-3);  // the group keeps its best score
    EXPECT_NEAR(found[0].cx, 0.25F + 0.25F * 0.1F, 1e-3);  // weighted 3:1 towards the best box
    EXPECT_NEAR(found[0].keypoints[0].x, 0.25F + 0.25F * 0.1F, 1e-3);
    EXPECT_NEAR(found[1].score, 0.5F, 1e-3);
    EXPECT_NEAR(found[1].cx, 0.75F, 1e-4);
    EXPECT_NEAR(found[1].width, 0.25F, 1e-4);
}

TEST(AnchorDecoder, ExtremeLogitsAreClipped) {
    Toy toy;
    toy.set(3, 1e30F, 0, 0, 8, 8, 0, 0);
    std::vector<Detection> found;
    toy.decoder.decode(toy.reg.data(), toy.logits.data(), 0.5F, {0.5F, 0.5F, 1, 1, 0}, found);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_FLOAT_EQ(found[0].score, 1.0F);
}

}  // namespace
}  // namespace velquin
