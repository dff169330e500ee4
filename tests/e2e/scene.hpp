#pragma once
// A scene that scripted trackers report to the hand and body modules, the same in every frame
// until it is changed: hands of the mirrored frame built from the fixtures' open right hand, and
// a person built from joint angles.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "hand_module/hand_fixtures.hpp"
#include "vision/hand_tracker.hpp"
#include "vision/pose_tracker.hpp"

namespace velquin::e2e {

namespace hf = velquin::hand_fixtures;

// What the trackers report for every frame until it is changed.
inline std::mutex scene_mutex;
inline std::vector<HandResult> scene_hands;
inline std::optional<PoseResult> scene_pose;

class SceneHandTracker : public HandTracker {
public:
    using HandTracker::process;
    void process(const cv::Mat&, std::vector<HandResult>& hands) override {
        std::lock_guard lock(scene_mutex);
        hands = scene_hands;
    }
};

class ScenePoseTracker : public PoseTracker {
public:
    using PoseTracker::process;
    bool process(const cv::Mat&, PoseResult& pose) override {
        std::lock_guard lock(scene_mutex);
        if (scene_pose) pose = *scene_pose;
        return scene_pose.has_value();
    }
};

// What the trackers report from now on: the given hands and pose, or the right hand alone, or
// the person alone.
inline void show(std::vector<HandResult> hands, std::optional<PoseResult> pose) {
    std::lock_guard lock(scene_mutex);
    scene_hands = std::move(hands);
    scene_pose = std::move(pose);
}
inline void show_hand(const hf::Hand& right) { show({right.result("Right")}, std::nullopt); }
inline void show_body(const PoseResult& pose) { show({}, pose); }

// Hands of the mirrored frame, made from the fixtures' open right hand.
inline hf::Hand shifted(hf::Hand h, float dx, float dy = 0) {
    for (auto& p : h.p) {
        p.x += dx;
        p.y += dy;
    }
    return h;
}
// The fingertip near the thumb tip; the other fingertips stay far from it.
inline hf::Hand pinch(hf::Point tip) { return hf::open_hand().at(tip, 0.28125F, 0.5F); }
// The index fingertip at view pixel (x, y), pointing, or pinched there by the thumb with the
// other fingers folded away from it.
inline hf::Hand pointing_at(double x, double y) {
    return shifted(hf::open_hand(), static_cast<float>(x / 640 - 0.4375), static_cast<float>(y / 480 - 0.25));
}
inline hf::Hand pinching_at(double x, double y) {
    hf::Hand h = hf::open_hand();
    const float index_x = h.p[hf::INDEX_TIP].x, index_y = h.p[hf::INDEX_TIP].y;
    h.at(hf::THUMB_TIP, index_x, index_y);
    for (hf::Point tip : {hf::MIDDLE_TIP, hf::RING_TIP, hf::PINKY_TIP}) h.at(tip, h.p[tip].x, 0.6F);
    return shifted(h, static_cast<float>(x / 640 - 0.4375), static_cast<float>(y / 480 - 0.25));
}

// A person facing the camera, built from joint angles in degrees, seen in the mirrored frame:
// the tracker's "left_*" points are the user's right side, on the image's right. Index 0 of each
// pair is the tracker's left side (+x), index 1 its right side (-x, the user's left).
struct Joints {
    double hip_flexion[2] = {0, 0};  // thigh forward, towards the camera
    double hip_abduction[2] = {4, 4};
    double knee_flexion[2] = {0, 0};
    double shin_abduction[2] = {4, 4};  // the lower leg's own sideways angle
    double shoulder_flexion[2] = {0, 0};
    double shoulder_abduction[2] = {8, 8};
    double elbow_flexion[2] = {5, 5};
    double trunk_lean = 0;  // forward
};

struct V3 {
    double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }

// A limb hanging down, swung forward by `flexion` and outward (side s: +1 or -1) by `abduction`.
inline V3 limb(double flexion, double abduction, int s) {
    const double f = flexion * M_PI / 180, b = abduction * M_PI / 180;
    return {s * std::sin(b), std::cos(b) * std::cos(f), -std::cos(b) * std::sin(f)};
}

// Points in pixels; the lower ankle stands on the floor at y 460.
inline std::vector<V3> body_points(const Joints& j) {
    std::vector<V3> p(33);
    const double lean = j.trunk_lean * M_PI / 180;
    const V3 hips{0, 0, 0};
    const V3 up{0, -std::cos(lean), -std::sin(lean)};
    const V3 neck = hips + 120 * up;
    const V3 nose = neck + 45 * up + V3{0, 0, -10};
    p[0] = nose;
    for (int s : {1, -1}) {
        const int side = s > 0 ? 0 : 1;  // the index into the joint arrays and the point pairs
        // eyes (inner, centre, outer), ear, mouth: tracker left at 1..3, 7, 9; right at 4..6, 8, 10
        for (int e = 0; e < 3; ++e) p[static_cast<std::size_t>(1 + 3 * side + e)] = nose + V3{s * (6.0 + 5 * e), -9, 0};
        p[static_cast<std::size_t>(7 + side)] = nose + V3{s * 22.0, -4, 12};
        p[static_cast<std::size_t>(9 + side)] = nose + V3{s * 8.0, 10, 0};
        const V3 shoulder = neck + V3{s * 45.0, 0, 0};
        const V3 elbow = shoulder + 65 * limb(j.shoulder_flexion[side], j.shoulder_abduction[side], s);
        const V3 wrist = elbow + 60 * limb(j.shoulder_flexion[side] + j.elbow_flexion[side], j.shoulder_abduction[side], s);
        const V3 hand = limb(j.shoulder_flexion[side] + j.elbow_flexion[side], j.shoulder_abduction[side], s);
        p[static_cast<std::size_t>(11 + side)] = shoulder;
        p[static_cast<std::size_t>(13 + side)] = elbow;
        p[static_cast<std::size_t>(15 + side)] = wrist;
        p[static_cast<std::size_t>(17 + side)] = wrist + 14 * hand + V3{s * 4.0, 0, 0};   // pinky
        p[static_cast<std::size_t>(19 + side)] = wrist + 16 * hand;                      // index
        p[static_cast<std::size_t>(21 + side)] = wrist + 8 * hand + V3{-s * 6.0, 0, 0};  // thumb
        const V3 hip = hips + V3{s * 25.0, 0, 0};
        const V3 thigh = limb(j.hip_flexion[side], j.hip_abduction[side], s);
        const V3 knee = hip + 95 * thigh;
        const V3 ankle = knee + 95 * limb(j.hip_flexion[side] - j.knee_flexion[side], j.shin_abduction[side], s);
        p[static_cast<std::size_t>(23 + side)] = hip;
        p[static_cast<std::size_t>(25 + side)] = knee;
        p[static_cast<std::size_t>(27 + side)] = ankle;
        p[static_cast<std::size_t>(29 + side)] = ankle + V3{0, 8, 8};                 // heel
        p[static_cast<std::size_t>(31 + side)] = ankle + V3{s * 6.0, 10, -20};        // foot index
    }
    const double floor = std::max(p[27].y, p[28].y);
    for (auto& q : p) q = q + V3{320, 460 - floor, 0};
    return p;
}

inline PoseResult pose_of(std::vector<V3> points, std::optional<std::pair<int, V3>> place = std::nullopt) {
    // The whole person moves so that one point lands on a target (a body that stepped there).
    if (place) {
        const V3 at = points[static_cast<std::size_t>(place->first)];
        const V3 by{place->second.x - at.x, place->second.y - at.y, 0};
        for (auto& q : points) q = q + by;
    }
    PoseResult r;
    for (std::size_t i = 0; i < 33; ++i)
        r.landmarks[i] = PoseLandmark{static_cast<float>(points[i].x / 640), static_cast<float>(points[i].y / 480),
                                      static_cast<float>(points[i].z / 640), 0.95F};
    return r;
}

inline Joints standing() { return {}; }
inline Joints squatting() {
    Joints j;
    for (int s = 0; s < 2; ++s) {
        j.hip_flexion[s] = 95;
        j.hip_abduction[s] = 22;  // knees out, the feet below them
        j.knee_flexion[s] = 105;
        j.shin_abduction[s] = -5;
        j.shoulder_flexion[s] = 80;
        j.shoulder_abduction[s] = 2;
        j.elbow_flexion[s] = 10;
    }
    j.trunk_lean = 35;
    return j;
}
// One knee lifted: side 1 is the user's left leg, side 0 the right.
inline Joints stepping(int side) {
    Joints j;
    j.hip_flexion[side] = 75;
    j.knee_flexion[side] = 95;
    j.shoulder_flexion[1 - side] = 25;  // the other arm swings forward
    j.elbow_flexion[1 - side] = 30;
    return j;
}
// The forearms up, the elbows brought forward with them.
inline Joints curling() {
    Joints j;
    for (int s = 0; s < 2; ++s) {
        j.shoulder_flexion[s] = 50;
        j.elbow_flexion[s] = 110;
    }
    return j;
}

inline constexpr int kNose = 0, kUsersLeftWrist = 16, kUsersRightWrist = 15;

}  // namespace velquin::e2e
