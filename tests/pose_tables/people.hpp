#pragma once
// People before a webcam, made apart from the pose sample generator so that the tables do not
// measure it against itself: measures of their own (small, tall and wide people, long and short
// legs), a skeleton posed its own way, cameras put where people put them (on a desk, on a
// monitor, under or over a television, on the floor; tilted, off-centre, with a cheap lens), and
// a pose tracker's habits over time: points placed off the joints in a way of its own for each
// person, jitter that drifts from frame to frame, the lag of its smoothing, and guesses for what
// it cannot see. Nothing here is shared with tools/pose_samples.
#include <array>
#include <cstdint>
#include <optional>

#include "vision/pose_tracker.hpp"

namespace velquin::people {

inline constexpr double kPi = 3.14159265358979323846;
inline double rad(double degrees) { return degrees * kPi / 180.0; }
inline double deg(double radians) { return radians * 180.0 / kPi; }

// PCG32: its own numbers, the same on every run.
class Dice {
public:
    explicit Dice(std::uint64_t seed, std::uint64_t stream = 0x5851f42d4c957f2dull);
    std::uint32_t next();
    double between(double lo, double hi);
    // Mean 0, deviation 1.
    double normal();
    bool chance(double p) { return between(0.0, 1.0) < p; }
    // -1 or 1.
    double side() { return chance(0.5) ? 1.0 : -1.0; }

private:
    std::uint64_t state_ = 0;
    std::uint64_t inc_ = 0;
};

struct V {
    double x = 0.0, y = 0.0, z = 0.0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator*(double k, V a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(V a, V b);
V cross(V a, V b);
double length(V a);
V unit(V a);

enum class Build { small, average, tall, wide };

// One person, in metres. x is the person's own left, y up, z the way they face.
struct Measures {
    Build build = Build::average;
    double stature = 1.7;
    double hip_height = 0.85;    // floor to the hip joints, standing
    double hip_half = 0.09;      // hip joint to the midline
    double shoulder_rise = 0.5;  // hip joints to the shoulder joints, upright
    double shoulder_half = 0.19;
    double ear_rise = 0.17;      // shoulder joints to the ears
    double upper_arm = 0.3, forearm = 0.25, hand = 0.18;
    double thigh = 0.42, shin = 0.4, ankle = 0.07, heel = 0.06, toes = 0.17;
    double arm_out = 0.0;        // degrees the arms hang away from the body (wide people)
    double thigh_out = 0.0;      // degrees the thighs stand apart
};

Measures measure(Dice& dice, Build build);
// A quarter each of small, average and tall people, the rest wide.
Build draw_build(Dice& dice);

// Angles in degrees. An arm is raised forward, then out to the side, in the trunk's frame; twist
// turns the elbow's bend towards the body's midline; elbow 0 is straight.
struct Arm {
    double forward = 0.0, out = 0.0, twist = 0.0, elbow = 0.0;
};
// A leg swings forward (thigh up), out to the side, turns its knee out (twist), bends its knee.
struct Leg {
    double forward = 0.0, out = 0.0, twist = 0.0, knee = 0.0;
};

// A configuration of the skeleton. Index 0 is the person's own left side.
struct Stance {
    double trunk_forward = 0.0, trunk_side = 0.0, trunk_twist = 0.0;  // side: towards the left
    double head_down = 0.0, head_turn = 0.0;
    std::array<Arm, 2> arm{};
    std::array<Leg, 2> leg{};
    // A foot planted here (the floor point below the ankle, in the person's frame): that leg
    // is solved to reach it, its knee pointing the way the toes turn out by toe_out.
    std::array<std::optional<V>, 2> foot{};
    std::array<double, 2> toe_out{};
    // The hip joints' midpoint, from where it is standing upright; with no planted foot the
    // body is then lowered or raised until the lowest point of the feet is on the floor, or to
    // seat height when seated.
    V pelvis{};
    std::optional<double> seat;
    double yaw = 0.0;  // the whole person turned to their left
};

// The 33 points in the tracker's order, each of the person's own side (11 is the left
// shoulder), metres, the floor at y = 0, facing +z. `habits` moves points where a tracker puts
// them rather than on the joints.
struct Habits {
    V hip, shoulder, knee;  // per point, in the body's own frame (x outwards)
    double face_up = 0.0;
};
using Points = std::array<V, 33>;
Points pose_points(const Measures& m, const Stance& s, const Habits& habits = {});

// The height of the lowest foot point.
double lowest_foot(const Points& p);

struct Camera {
    V position;       // in the room: the person stands at the origin, facing +z
    double yaw = 0.0, pitch = 0.0, roll = 0.0;  // pitch: looking down
    double focal = 500.0;  // pixels
    double distortion = 0.0;  // radial, k1 over the half-diagonal
};

enum class Placement { any, near, far, low, high };

// A camera a person of these measures sets up to see the whole of themselves, standing
// upright; far: about a third of the frame's height.
Camera place_camera(Dice& dice, const Measures& m, Placement placement = Placement::any);

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// What one person's pose tracker reports frame after frame: the mirrored frame's points, the
// person's left side under its right_* names, with that tracker's jitter, lag and guesses.
class Tracker {
public:
    Tracker(Dice& dice, const Measures& m);
    const Habits& habits() const { return habits_; }
    // The next frame (1/30 s after the last).
    PoseResult see(const Points& person, const Camera& camera);

private:
    Dice dice_;
    Habits habits_;
    double jitter_ = 0.0, white_ = 0.0, min_cutoff_ = 1.0, beta_ = 0.0, depth_scale_ = 1.0;
    bool started_ = false;
    std::array<V, 33> drift_{}, filtered_{}, speed_{};
    int glitch_point_ = -1, glitch_frames_ = 0;
    V glitch_{};
};

// Where a point of the person falls on the mirrored frame, in pixels (without the tracker).
std::optional<std::array<double, 2>> on_frame(const Camera& camera, V point);

// Slow, small movements of a person who holds still: weight shifted, trunk and head moving,
// arms drifting; the same person sways the same way.
class Sway {
public:
    Sway(Dice& dice, double amount = 1.0);
    Stance at(Stance s, double t) const;

private:
    struct Wave {
        double size, rate, phase;
    };
    std::array<std::array<Wave, 2>, 12> waves_{};
    double value(int which, double t) const;
};

}  // namespace velquin::people
