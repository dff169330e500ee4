#pragma once
// Poses for the tests, drawn apart from the shipped samples' generator: segments are laid out by
// their direction in the picture (an angle from straight down, outwards positive) and their tilt
// towards the camera, proportions follow the artists' eight-heads canon, and the camera is a
// weak-perspective one tilted and turned a little. Points come as the tracker reports them on
// the mirrored 640 x 480 frame: pixels, raw depth, the user's left side under the tracker's
// right_* names.
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "body_module/classification/pose_classification.hpp"

namespace velquin::test_poses {

enum class Kind {
    standing,       // arms hanging
    squat_down,
    squat_up,
    walking_left,   // the user's left knee raised
    walking_right,
    curl_down,
    curl_up,        // elbows where curl_down has them
    arms_overhead,
    waving,
    sitting,        // on a chair, hands on the thighs
    t_pose,
    hands_on_hips,
    turned,         // standing, turned 40 to 50 degrees from the camera
};

// How the arms are held (usual: the kind's own arms; for squats held forward or with the hands
// together before the chest).
enum class Arms { usual, hanging, on_hips, crossed, behind_head };

// How far a movement goes: a half or a deep squat, a low knee lift.
enum class Extent { usual, low, high };

// One row of poses: a kind, optionally with other arms, another extent, the person far away
// (about a third of the frame's height).
struct Variant {
    Kind kind;
    Arms arms = Arms::usual;
    Extent extent = Extent::usual;
    bool far = false;
};

class Rng {
public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    double operator()(double lo, double hi) { return lo + (hi - lo) * (engine_() / 4294967296.0); }
    bool coin() { return engine_() & 1u; }

private:
    std::mt19937 engine_;
};

// One segment: picture angle from straight down (degrees, outwards from the body's midline
// positive; 180 points up) and tilt towards the camera (degrees).
struct Dir {
    double out = 0.0;
    double towards = 0.0;
};

// index 0: the user's left, 1: the user's right.
struct Angles {
    double trunk_towards = 0.0;  // the trunk leaning towards the camera
    std::array<Dir, 2> upper_arm{}, forearm{}, thigh{}, shin{};
};

// One person in front of one camera.
struct Person {
    double head;    // pixels of one head height at the camera's scale
    double cx, hip_y;
    double turn;    // degrees, about the vertical
    double tilt;    // degrees, camera above the hips looking down
};

inline Person draw_person(Rng& r, bool far = false) {
    Person p;
    p.head = r(36, 48);  // 290 to 385 pixels tall
    p.cx = r(250, 390);
    p.hip_y = r(230, 255);
    p.turn = r(-12, 12);
    p.tilt = r(-10, 15);
    if (far) {
        p.head = r(18, 24);  // 145 to 190 pixels tall
        p.cx = r(150, 490);
        p.hip_y = r(200, 330);
    }
    return p;
}

inline void hang_arm(Angles& a, int s, Rng& r) {
    a.upper_arm[s] = {r(4, 14), r(-5, 10)};
    a.forearm[s] = {r(0, 12), r(5, 25)};
}

// Arms held as in `arms`, on both sides.
inline void hold_arms(Angles& a, Arms arms, Rng& r) {
    for (int s = 0; s < 2; ++s) {
        switch (arms) {
            case Arms::usual:
                break;
            case Arms::hanging:
                hang_arm(a, s, r);
                break;
            case Arms::on_hips:  // elbows out, hands on the waist
                a.upper_arm[s] = {r(30, 50), r(-25, -5)};
                a.forearm[s] = {r(-75, -45), r(-30, -5)};
                break;
            case Arms::crossed:  // forearms folded across the chest
                a.upper_arm[s] = {r(-35, -15), r(55, 80)};
                a.forearm[s] = {r(-120, -95), r(-30, 0)};
                break;
            case Arms::behind_head:  // elbows out and up, hands by the back of the head
                a.upper_arm[s] = {r(125, 150), r(-30, -10)};
                a.forearm[s] = {r(-100, -75), r(-40, -15)};
                break;
        }
    }
}

inline Angles draw_angles(Kind kind, Rng& r, Extent extent = Extent::usual) {
    Angles a;
    auto stand = [&](int side, double out_lo, double out_hi) {
        a.thigh[side] = {r(out_lo, out_hi), r(-3, 5)};
        a.shin[side] = {r(-2, 4), r(-6, 2)};
    };
    auto arms_forward = [&] {
        const bool clasped = r.coin();
        for (int s = 0; s < 2; ++s) {
            if (clasped) {  // hands together before the chest
                a.upper_arm[s] = {r(8, 25), r(15, 40)};
                a.forearm[s] = {r(-100, -70), r(15, 40)};
            } else {  // held out towards the camera
                a.upper_arm[s] = {r(-5, 10), r(65, 85)};
                a.forearm[s] = {r(-5, 10), r(70, 88)};
            }
        }
    };
    a.trunk_towards = r(-3, 5);
    for (int s = 0; s < 2; ++s) {
        hang_arm(a, s, r);
        stand(s, 1, 7);
    }
    switch (kind) {
        case Kind::standing:
        case Kind::curl_down:
            break;
        case Kind::curl_up:
            for (int s = 0; s < 2; ++s) a.forearm[s] = {r(165, 195), r(35, 68)};
            break;
        case Kind::squat_up:
            for (int s = 0; s < 2; ++s) stand(s, 10, 18);
            arms_forward();
            break;
        case Kind::squat_down:
            a.trunk_towards = r(25, 45);
            for (int s = 0; s < 2; ++s) {
                a.thigh[s] = {r(30, 60), r(50, 78)};  // knees out and towards the camera
                a.shin[s] = {r(-15, 5), r(-35, -8)};   // ankles behind the knees
                if (extent == Extent::low) {  // a half squat
                    a.thigh[s] = {r(20, 45), r(40, 55)};
                    a.shin[s] = {r(-8, 5), r(-35, -15)};
                } else if (extent == Extent::high) {  // thighs below level: knees above the hips
                    a.thigh[s] = {r(115, 150), r(55, 85)};
                    a.shin[s] = {r(-20, 5), r(-50, -25)};
                }
            }
            if (extent == Extent::low) a.trunk_towards = r(12, 30);
            if (extent == Extent::high) a.trunk_towards = r(30, 50);
            arms_forward();
            break;
        case Kind::walking_left:
        case Kind::walking_right: {
            const int up = kind == Kind::walking_left ? 0 : 1;
            a.thigh[up] = {r(0, 12), r(45, 80)};
            a.shin[up] = {r(-5, 10), r(-25, 5)};
            a.upper_arm[1 - up] = {r(3, 12), r(20, 45)};  // the other arm swings forwards
            a.forearm[1 - up] = {r(0, 15), r(50, 85)};
            a.upper_arm[up] = {r(3, 12), r(-35, -10)};
            if (extent == Extent::low) {  // the thigh 20 to 40 degrees up, the heel swung back off
                                          // the floor, the arms swinging less
                a.thigh[up] = {r(0, 10), r(20, 40)};
                a.shin[up] = {r(-5, 8), r(-55, -25)};
                a.upper_arm[1 - up] = {r(3, 12), r(10, 30)};
                a.forearm[1 - up] = {r(0, 12), r(30, 70)};
                a.upper_arm[up] = {r(3, 12), r(-25, -5)};
            }
            break;
        }
        case Kind::arms_overhead:
            for (int s = 0; s < 2; ++s) {
                a.upper_arm[s] = {r(150, 175), r(-10, 20)};
                a.forearm[s] = {r(160, 185), r(-10, 20)};
            }
            break;
        case Kind::waving: {
            const int side = r.coin() ? 0 : 1;
            a.upper_arm[side] = {r(70, 110), r(-10, 15)};
            a.forearm[side] = {r(150, 205), r(-10, 20)};
            break;
        }
        case Kind::sitting:
            a.trunk_towards = r(-10, 10);
            for (int s = 0; s < 2; ++s) {
                a.thigh[s] = {r(0, 15), r(70, 88)};
                a.shin[s] = {r(-3, 8), r(-10, 10)};
                a.upper_arm[s] = {r(5, 15), r(15, 35)};
                a.forearm[s] = {r(-10, 10), r(60, 85)};
            }
            break;
        case Kind::t_pose:
            for (int s = 0; s < 2; ++s) {
                a.upper_arm[s] = {r(80, 100), r(-10, 10)};
                a.forearm[s] = {r(80, 100), r(-10, 10)};
            }
            break;
        case Kind::hands_on_hips:
            hold_arms(a, Arms::on_hips, r);
            break;
        case Kind::turned:
            break;
    }
    return a;
}

// The points the tracker reports for the person in these angles, with up to +-2 pixels of noise
// (hips +-4).
inline PoseArray render(const Person& person, const Angles& a, Rng& noise) {
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    const double h = person.head;
    // Body-centred 3D in picture units: x to the picture's right, y down, d towards the camera.
    struct P {
        double x, y, d;
    };
    auto along = [](P from, double length, Dir dir, double outwards_x) {
        const double o = dir.out * kDeg, t = dir.towards * kDeg;
        return P{from.x + outwards_x * length * std::sin(o) * std::cos(t), from.y + length * std::cos(o) * std::cos(t),
                 from.d + length * std::sin(t)};
    };
    std::array<P, 33> q{};
    const double lean = a.trunk_towards * kDeg;
    const P shoulder_mid{0, -2.3 * h * std::cos(lean), 2.3 * h * std::sin(lean)};
    // The user's left is on the picture's left of the mirrored frame; the tracker calls it right.
    for (int side = 0; side < 2; ++side) {
        const double outwards = side == 0 ? -1.0 : 1.0;
        const std::size_t t = side == 0 ? 1 : 0;  // right_* follows its left_* twin
        const P shoulder{outwards * 1.0 * h, shoulder_mid.y, shoulder_mid.d};
        const P hip{outwards * 0.55 * h, 0, 0};
        const P elbow = along(shoulder, 1.5 * h, a.upper_arm[side], outwards);
        const P wrist = along(elbow, 1.2 * h, a.forearm[side], outwards);
        const P knee = along(hip, 2.0 * h, a.thigh[side], outwards);
        const P ankle = along(knee, 2.0 * h, a.shin[side], outwards);
        q[11 + t] = shoulder;
        q[13 + t] = elbow;
        q[15 + t] = wrist;
        q[17 + t] = along(wrist, 0.4 * h, a.forearm[side], outwards);
        q[19 + t] = along(wrist, 0.45 * h, a.forearm[side], outwards);
        q[21 + t] = along(wrist, 0.25 * h, a.forearm[side], outwards);
        q[23 + t] = hip;
        q[25 + t] = knee;
        q[27 + t] = ankle;
        q[29 + t] = P{ankle.x, ankle.y + 0.3 * h, ankle.d - 0.25 * h};
        q[31 + t] = P{ankle.x + outwards * 0.15 * h, ankle.y + 0.3 * h, ankle.d + 0.8 * h};
        // Eyes, ear and mouth corner of this side.
        const double face_y = shoulder_mid.y - 0.9 * h;
        const std::size_t eyes = side == 0 ? 4 : 1;
        for (int e = 0; e < 3; ++e)
            q[eyes + static_cast<std::size_t>(e)] = P{outwards * (0.12 + 0.1 * e) * h, face_y - 0.15 * h, shoulder_mid.d + 0.5 * h};
        q[7 + t] = P{outwards * 0.45 * h, face_y - 0.05 * h, shoulder_mid.d};
        q[9 + t] = P{outwards * 0.15 * h, face_y + 0.35 * h, shoulder_mid.d + 0.45 * h};
    }
    q[0] = P{0, shoulder_mid.y - 0.8 * h, shoulder_mid.d + 0.6 * h};

    // Turn about the vertical, then the camera's tilt; weak perspective onto the frame.
    const double ct = std::cos(person.turn * kDeg), st = std::sin(person.turn * kDeg);
    const double cp = std::cos(person.tilt * kDeg), sp = std::sin(person.tilt * kDeg);
    PoseArray out(33);
    for (std::size_t i = 0; i < 33; ++i) {
        const double x = q[i].x * ct + q[i].d * st, d0 = -q[i].x * st + q[i].d * ct;
        // From above, what is nearer the camera shows lower in the picture.
        const double y = q[i].y * cp + d0 * sp, d = -q[i].y * sp + d0 * cp;
        const double jitter = (i == 23 || i == 24) ? 4.0 : 2.0;
        out[i] = {static_cast<float>(person.cx + x + noise(-jitter, jitter)),
                  static_cast<float>(person.hip_y + y + noise(-jitter, jitter)),
                  static_cast<float>(-d / 640.0 + noise(-0.02, 0.02))};
    }
    return out;
}

inline std::uint32_t seed_of(const Variant& v, int draw) {
    const auto n = [](auto e) { return static_cast<std::uint32_t>(e); };
    return 7919u * n(v.kind) + 104729u * n(draw) + 17u + 1299709u * n(v.arms) + 15485863u * n(v.extent) +
           (v.far ? 32452843u : 0u);
}

// Draw `draw` of a variant: one person and one set of angles; `frame` changes only the noise.
inline PoseArray pose(const Variant& v, int draw = 0, int frame = 0) {
    Rng r(seed_of(v, draw));
    Person person = draw_person(r, v.far);
    Angles angles = draw_angles(v.kind, r, v.extent);
    hold_arms(angles, v.arms, r);
    if (v.kind == Kind::turned) person.turn = (r.coin() ? 1 : -1) * r(40, 50);
    Rng noise(seed_of(v, draw) ^ (2654435761u * static_cast<std::uint32_t>(frame + 1)));
    return render(person, angles, noise);
}

inline PoseArray pose(Kind kind, int draw = 0, int frame = 0) { return pose(Variant{kind}, draw, frame); }

// The mirror image: the user's left and right change places.
inline PoseArray mirrored(const PoseArray& pose) {
    PoseArray out = pose;
    auto twin = [](std::size_t i) -> std::size_t {
        if (i == 0) return 0;
        if (i <= 6) return i <= 3 ? i + 3 : i - 3;
        return i % 2 ? i + 1 : i - 1;
    };
    for (std::size_t i = 0; i < 33; ++i) out[twin(i)] = {640.0F - pose[i][0], pose[i][1], pose[i][2]};
    return out;
}

}  // namespace velquin::test_poses
