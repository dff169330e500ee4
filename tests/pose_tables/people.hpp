#pragma once
// People before a webcam, made apart from the pose sample generator so that the tables do not
// measure it against itself: measures of their own (small, tall and wide people, long and short
// legs), a skeleton posed its own way, cameras put where people put them (on a desk, on a
// monitor, under or over a television, on the floor; tilted, off-centre, with a cheap lens), and
// a pose tracker's habits over time: points placed off the joints in a way of its own for each
// person, jitter that drifts from frame to frame, the lag of its smoothing, guesses for what it
// cannot see or what a desk hides, frames in which it loses the person, and another person who
// walks through the picture and whom it may follow. Nothing here is shared with tools/pose_samples.
//
// Two families of people: the samples are tuned against `tuning`; `held_out`, with kinds of
// people, cameras and tracker habits `tuning` does not have (heavy and stooped people, cameras
// aimed from the side and wide lenses, a tracker that lags, shakes as a whole, swaps the sides
// of a person turned away and loses people more often), only confirms.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "vision/pose_tracker.hpp"

namespace velquin::people {

inline constexpr double kPi = 3.14159265358979323846;
inline double rad(double degrees) { return degrees * kPi / 180.0; }
inline double deg(double radians) { return radians * 180.0 / kPi; }

enum class Family { tuning, held_out };
const char* family_name(Family family);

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

enum class Build { small, average, tall, wide, heavy, stooped };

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
    double stoop = 0.0;          // degrees the trunk leans forward at rest
    double shoulders_forward = 0.0;  // metres the shoulders sit before the trunk's line
    double knees_bent = 0.0;     // degrees the knees stay bent at rest
};

// The people of a family in their shares; every family has people from 1.40 to 2.05 m.
Build draw_build(Dice& dice, Family family);
Measures measure(Dice& dice, Build build);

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
    // A foot planted here (the floor point below the ankle, in the person's frame; above the
    // floor while the foot is lifted): that leg is solved to reach it, its knee pointing the way
    // the toes turn out by toe_out.
    std::array<std::optional<V>, 2> foot{};
    std::array<double, 2> toe_out{};
    // The hip joints' midpoint, from where it is standing upright; with no planted foot the
    // body is then lowered or raised until the lowest point of the feet is on the floor, or to
    // seat height when seated.
    V pelvis{};
    std::optional<double> seat;
    double yaw = 0.0;  // the whole person turned to their left
    V at{};            // where in the room the person stands, once turned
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

// Where the camera stands: anywhere people put one; near or far (the person some nine tenths or
// a third of the frame's height); low (the floor, under a television), at eye level (1.3 to
// 1.6 m), high (a monitor, a shelf); on a desk's monitor before someone sitting at it.
enum class Placement { any, near, far, low, eye_level, high, desk };

// A camera a person of these measures sets up to see the whole of themselves, standing
// upright (at a desk: the upper body of the person sitting there).
Camera place_camera(Dice& dice, const Measures& m, Family family, Placement placement = Placement::any);

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// A desk between the person and the camera: it hides what lies behind and below its top.
struct Desk {
    double top = 0.74;                // height of the top, m
    double near_edge = 0.25, far_edge = 0.9;  // from the person's hips towards the camera, m
    double half_width = 0.7;
};

// Everything in the picture besides the person: where a second person is at a time (none while
// out of the room), and a desk.
struct Surroundings {
    std::function<std::optional<Points>(double seconds)> other;
    std::optional<Desk> desk;
};

// What one person's pose tracker reports frame after frame: the mirrored frame's points, the
// person's left side under its right_* names, with that tracker's jitter, lag and guesses; none
// in a frame in which it finds no one.
class Tracker {
public:
    Tracker(Dice& dice, const Measures& m, Family family);
    const Habits& habits() const { return habits_; }
    // Loses the person for a moment `per_second` times a second more often than its habit.
    void lose_now_and_then(double per_second) { losses_ += per_second; }
    // The next frame, `seconds` into the scene.
    std::optional<PoseResult> see(const Points& person, const Camera& camera, const Surroundings& around,
                                  double seconds);

private:
    struct Seen {
        std::array<V, 33> point{};  // mirrored pixels, depth
        std::array<bool, 33> shown{};
        std::array<bool, 33> hidden{};  // behind the desk
    };
    Seen look(const Points& person, const Camera& camera, const Surroundings& around) const;
    PoseResult report(const Seen& seen, const Points& person, const Camera& camera);
    void next_moment(double turned, double body);
    const V& smoothed(std::size_t i, const V& point, double body);
    bool follows_other(const Seen& mine, const std::optional<Seen>& other);

    Family family_;
    Dice dice_;
    Habits habits_;
    double jitter_ = 0.0, white_ = 0.0, shake_ = 0.0, min_cutoff_ = 1.0, beta_ = 0.0, lag_ = 0.0;
    double depth_scale_ = 1.0, hidden_visibility_ = 0.2, swap_when_turned_ = 0.0, glitches_ = 0.003;
    double losses_ = 0.0, switch_rate_ = 0.0;
    bool started_ = false, on_other_ = false, swapped_ = false;
    int lost_frames_ = 0, settling_ = 0, swap_frames_ = 0;
    V settle_offset_{};
    std::array<V, 33> drift_{}, filtered_{}, speed_{};
    V common_{};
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
