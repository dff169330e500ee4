#pragma once
// A parametric human body and the webcam that sees it. Segment lengths come from human
// proportions; a pose is a set of joint angles; the camera is a pinhole placed as a user places a
// webcam, and it reports points as the pose tracker does on the program's mirrored frame.
#include <array>
#include <cstdint>
#include <optional>

namespace velquin::pose_samples {

struct V3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Random numbers that are the same on every platform: no standard distribution is used, since
// their results differ between standard libraries.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [lo, hi).
    double uniform(double lo, double hi);
    // Mean 0, standard deviation 1 (a sum of twelve uniforms, so no library maths is involved).
    double gauss();
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

private:
    std::uint64_t state_;
};

// Segment lengths of one person, in metres.
struct Body {
    double height;
    double shoulder_half;  // shoulder joint to the midline
    double hip_half;       // hip joint to the midline
    double torso;          // hip midpoint to shoulder midpoint
    double neck;           // shoulder midpoint to the level of the ears
    double upper_arm, forearm, hand;
    double thigh, shank;
    double ankle_height, foot_forward, heel_back;
    double hip_mark = 0.0;  // how far above the hip joints the tracker puts its hip points
};

Body draw_body(Random& random);

// Angles in degrees. Elevation: the upper arm from hanging (0) through horizontal (90) to
// overhead (180); negative swings it backwards. Plane: the direction it rises in, 0 forward, 90
// out to the side. Elbow: flexion, 0 straight. Rotation turns the way the forearm bends about the
// upper arm: 0 bends it in the direction of rising, positive towards the body's midline.
struct Arm {
    double elevation = 0.0;
    double plane = 0.0;
    double elbow = 0.0;
    double rotation = 0.0;
};

// Flexion: the thigh from hanging (0) forwards, 90 horizontal. Abduction: out to the side.
// Rotation: the knee turned outwards. Knee: flexion, 0 straight.
// A planted leg (stance above 0) keeps its foot where it stands: flexion and knee give only how
// far the ankle is below and before the hip, the ankle is `stance` out from the midline, and
// the knee points out over the toes, which turn out by toe_out; abduction and rotation are not
// used then.
struct Leg {
    double flexion = 0.0;
    double abduction = 0.0;
    double rotation = 0.0;
    double knee = 0.0;
    double stance = 0.0;
    double toe_out = 0.0;
};

enum class Support {
    feet,   // the lowest point of the feet on the floor
    seat,   // the hip joints at seat_height above the floor
};

// Index 0 of arm and leg is the person's own left side.
struct Pose {
    double lean = 0.0;       // trunk forwards
    double side_bend = 0.0;  // trunk towards the person's left
    double twist = 0.0;      // trunk turned to the person's left
    double head_turn = 0.0;
    double head_nod = 0.0;   // downwards
    std::array<Arm, 2> arm{};
    std::array<Leg, 2> leg{};
    double turn = 0.0;       // the whole person turned to their left, 0 facing the camera
    Support support = Support::feet;
    double seat_height = 0.0;
};

using Points = std::array<V3, 33>;

// The 33 points in the tracker's order, each on the person's own side (index 11 is the person's
// left shoulder), in metres: x to the person's left, y up, z forwards, floor at y = 0, the hip
// midpoint above the origin.
Points posed_points(const Body& body, const Pose& pose);

// The knee flexion that puts the lowest point of that foot on the floor with the hips at
// seat_height; flexion, abduction and rotation of the leg are kept.
double knee_for_floor(const Body& body, Pose pose, int side);

struct Camera {
    double hfov;      // degrees
    double height;    // lens above the floor, m
    double distance;  // lens to the person's hip midpoint along the floor, m
    double pitch;     // looking down, degrees
    double offset;    // the person to the camera's right, m
    double roll = 0.0;  // the picture turned clockwise, degrees
};

// Where the camera is set up for: a person standing, or one sitting on the floor, who puts it
// low and near.
enum class Framing { standing, on_the_floor };

// A webcam a person of this body would set up to see themselves whole.
Camera draw_camera(Random& random, const Body& body, Framing framing = Framing::standing);

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

// What the tracker reports for the person on the mirrored frame: pixel x and y and raw depth z
// (depth offset from the hip midpoint, in pixels at the hips' distance, over the frame width),
// with pixel noise. The tracker names points as it sees the mirror image, so each left point
// takes its right twin's index. None when a point falls outside the frame or behind the lens.
std::optional<Points> photograph(const Points& person, const Body& body, const Camera& camera,
                                 Random& noise);

// The same photograph of the person's mirror image: x flipped in the frame, and each left point
// and its right twin change places.
Points mirrored(const Points& seen);

}  // namespace velquin::pose_samples
