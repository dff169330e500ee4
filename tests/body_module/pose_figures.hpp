#pragma once
// Hand-made 33-point stick figures of the exercise states, in pixels of a mirrored 640 x 480
// frame, in the pose tracker's point order. The shipped placeholder pose samples are made from
// these (make_pose_samples.cpp), and the tests classify fresh variants of them.
//
// Body units: hip midpoint at (0, 0), shoulders 100 above it, y pointing down. The tracker's
// "left_*" points (odd indices from 11 on) lie at positive x: in the mirrored frame they are
// the user's right side.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "body_module/classification/pose_classification.hpp"

namespace velquin::pose_figures {

// The pose classes of each exercise mode, the shipped config's exercise states and "idle".
inline const std::map<std::string, std::vector<std::string>>& classes_by_mode() {
    static const std::map<std::string, std::vector<std::string>> classes{
        {"no_equipment", {"idle", "walking_left", "walking_right", "squat_down", "squat_up"}},
        {"equipment", {"idle", "bicep_curl_down", "bicep_curl_up"}},
    };
    return classes;
}

struct Limbs {
    std::array<float, 2> elbow, wrist;       // left side (+x); the right side mirrors x
    std::array<float, 2> knee_l, ankle_l;    // tracker left leg
    std::array<float, 2> knee_r, ankle_r;    // tracker right leg (negative x given as is)
    float shoulder_y = -100.0F;
};

inline Limbs limbs_of(const std::string& mode, const std::string& pose_class) {
    Limbs l;
    // Standing legs, arms hanging.
    l.elbow = {45, -50};
    l.wrist = {47, 0};
    l.knee_l = {22, 90};
    l.ankle_l = {22, 180};
    l.knee_r = {-22, 90};
    l.ankle_r = {-22, 180};
    if (pose_class == "idle" && mode == "equipment") {
        // Hands on the hips.
        l.elbow = {72, -45};
        l.wrist = {30, -5};
    } else if (pose_class == "idle") {
    } else if (pose_class == "walking_left") {
        // The user's left knee up: the tracker's right leg in the mirrored frame.
        l.knee_r = {-26, 30};
        l.ankle_r = {-26, 115};
        l.elbow = {50, -55};
    } else if (pose_class == "walking_right") {
        l.knee_l = {26, 30};
        l.ankle_l = {26, 115};
        l.elbow = {50, -55};
    } else if (pose_class == "squat_up") {
        // Standing, feet apart, hands together before the chest.
        l.elbow = {32, -70};
        l.wrist = {12, -75};
        l.knee_l = {32, 90};
        l.ankle_l = {34, 180};
        l.knee_r = {-32, 90};
        l.ankle_r = {-34, 180};
    } else if (pose_class == "squat_down") {
        l.elbow = {32, -70};
        l.wrist = {12, -75};
        l.knee_l = {55, 45};
        l.ankle_l = {36, 100};
        l.knee_r = {-55, 45};
        l.ankle_r = {-36, 100};
        l.shoulder_y = -92.0F;
    } else if (pose_class == "bicep_curl_down") {
        l.elbow = {40, -45};
        l.wrist = {43, 5};
    } else if (pose_class == "bicep_curl_up") {
        // Elbows come forward and up as the forearms rise.
        l.elbow = {34, -64};
        l.wrist = {36, -105};
    } else {
        throw std::invalid_argument("no figure for " + pose_class);
    }
    return l;
}

// A small deterministic generator, so the shipped files can be made again exactly.
class Jitter {
public:
    explicit Jitter(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    // Uniform in [-amplitude, amplitude].
    float next(float amplitude) {
        state_ = state_ * 1664525u + 1013904223u;
        return amplitude * (static_cast<float>(state_ >> 8) / 8388608.0F - 1.0F);
    }

private:
    std::uint32_t state_;
};

// Variant v: another place and size in the frame, and a little noise on every point.
inline PoseArray figure(const std::string& mode, const std::string& pose_class, int variant) {
    const Limbs l = limbs_of(mode, pose_class);
    Jitter j(static_cast<std::uint32_t>(variant * 977 + static_cast<int>(pose_class.size()) * 31 +
                                        static_cast<int>(mode.size())));
    const float scale = 0.9F + 0.05F * static_cast<float>(variant % 5);
    const float cx = 300.0F + 8.0F * static_cast<float>(variant % 7);
    const float cy = 250.0F + 6.0F * static_cast<float>(variant % 3);
    PoseArray p(33);
    auto at = [&](int i, float x, float y) {
        p[static_cast<std::size_t>(i)] = {cx + scale * (x + j.next(1.5F)),
                                          cy + scale * (y + j.next(1.5F)), j.next(0.05F)};
    };
    auto pair = [&](int left, float x, float y) {
        at(left, x, y);
        at(left + 1, -x, y);
    };
    const float sy = l.shoulder_y;
    at(0, 0, sy - 30);
    at(1, 6, sy - 38);
    at(2, 10, sy - 38);
    at(3, 14, sy - 38);
    at(4, -6, sy - 38);
    at(5, -10, sy - 38);
    at(6, -14, sy - 38);
    pair(7, 20, sy - 34);
    pair(9, 8, sy - 18);
    pair(11, 40, sy);
    pair(13, l.elbow[0], l.elbow[1]);
    pair(15, l.wrist[0], l.wrist[1]);
    pair(17, l.wrist[0] + 4, l.wrist[1] + 10);
    pair(19, l.wrist[0], l.wrist[1] + 12);
    pair(21, l.wrist[0] - 4, l.wrist[1] + 8);
    pair(23, 22, 0);
    at(25, l.knee_l[0], l.knee_l[1]);
    at(26, l.knee_r[0], l.knee_r[1]);
    at(27, l.ankle_l[0], l.ankle_l[1]);
    at(28, l.ankle_r[0], l.ankle_r[1]);
    at(29, l.ankle_l[0], l.ankle_l[1] + 10);
    at(30, l.ankle_r[0], l.ankle_r[1] + 10);
    at(31, l.ankle_l[0] + 8, l.ankle_l[1] + 15);
    at(32, l.ankle_r[0] - 8, l.ankle_r[1] + 15);
    return p;
}

// Writes the sample files of every mode and class into folder/<mode>/<class>.csv; false when
// one cannot be written.
inline bool write_samples(const std::filesystem::path& folder, int samples_per_class = 12) {
    for (const auto& [mode, classes] : classes_by_mode()) {
        std::filesystem::create_directories(folder / mode);
        for (const auto& pose_class : classes) {
            std::ofstream out(folder / mode / (pose_class + ".csv"), std::ios::binary);
            for (int v = 0; v < samples_per_class; ++v) {
                char text[64];
                std::snprintf(text, sizeof text, "%s_%02d", pose_class.c_str(), v + 1);
                out << text;
                for (const auto& row : figure(mode, pose_class, v)) {
                    for (float value : row) {
                        std::snprintf(text, sizeof text, ",%.4f", static_cast<double>(value));
                        out << text;
                    }
                }
                out << "\n";
            }
            if (!out) return false;
        }
    }
    return true;
}

}  // namespace velquin::pose_figures
