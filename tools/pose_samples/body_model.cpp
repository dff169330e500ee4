#include "body_model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velquin::pose_samples {

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double degrees) { return degrees * kPi / 180.0; }

// Rotations of the person's frame: about x (+y towards +z), about z (+y towards +x), about y
// (+z towards +x).
V3 rot_x(V3 v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}
V3 rot_z(V3 v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {v.x * c + v.y * s, -v.x * s + v.y * c, v.z};
}
V3 rot_y(V3 v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

V3 unit(V3 v) {
    const double n = std::sqrt(dot(v, v));
    return n > 1e-12 ? (1.0 / n) * v : V3{0, 0, 1};
}

enum Point {
    nose, left_eye_inner, left_eye, left_eye_outer, right_eye_inner, right_eye, right_eye_outer,
    left_ear, right_ear, mouth_left, mouth_right, left_shoulder, right_shoulder, left_elbow,
    right_elbow, left_wrist, right_wrist, left_pinky, right_pinky, left_index, right_index,
    left_thumb, right_thumb, left_hip, right_hip, left_knee, right_knee, left_ankle, right_ankle,
    left_heel, right_heel, left_foot_index, right_foot_index,
};

// Side 0 is the person's left (+x), 1 the right.
double sign_of(int side) { return side == 0 ? 1.0 : -1.0; }

struct LegPoints {
    V3 knee, ankle, heel, toe;
};

// Knee and ankle of a planted leg: the ankle where flexion and knee put it, moved out to the
// stance; the knee where thigh and shank meet, on the side the toes point to.
LegPoints planted_leg_points(const Body& b, const Leg& leg, V3 hip, int side) {
    const double s = sign_of(side);
    const double f = rad(leg.flexion), k = rad(leg.knee);
    const V3 sagittal = b.thigh * V3{0, -std::cos(f), std::sin(f)} + b.shank * V3{0, -std::cos(k - f), -std::sin(k - f)};
    V3 reach = V3{s * leg.stance - hip.x, sagittal.y, sagittal.z};
    // A stance too wide for a straight leg: the ankle comes as far as the leg reaches.
    const double longest = 0.999 * (b.thigh + b.shank);
    const double d0 = std::sqrt(dot(reach, reach));
    if (d0 > longest) reach = (longest / d0) * reach;
    const double d = std::min(d0, longest);
    const V3 u = (1.0 / d) * reach;
    const double t = rad(leg.toe_out);
    const V3 toes{s * std::sin(t), 0.0, std::cos(t)};
    const V3 pole = unit(toes - dot(toes, u) * u);
    const double along = (b.thigh * b.thigh - b.shank * b.shank + d * d) / (2.0 * d);
    const double out = std::sqrt(std::max(0.0, b.thigh * b.thigh - along * along));
    LegPoints p;
    p.knee = hip + along * u + out * pole;
    p.ankle = hip + reach;
    const V3 shank_dir = unit(p.ankle - p.knee);
    const V3 sole = p.ankle + b.ankle_height * shank_dir;
    p.heel = sole - b.heel_back * toes;
    p.toe = sole + b.foot_forward * toes;
    return p;
}

// The leg hanging from the hip joint, in the pelvis frame.
LegPoints leg_points(const Body& b, const Leg& leg, V3 hip, int side) {
    if (leg.stance > 0.0) return planted_leg_points(b, leg, hip, side);
    const double s = sign_of(side);
    // Out to the side first, then forwards, so the knee goes outwards at any flexion.
    const V3 thigh_dir = rot_x(rot_z({0, -1, 0}, -s * leg.abduction), -leg.flexion);
    const V3 front0 = rot_x(rot_z({0, 0, 1}, -s * leg.abduction), -leg.flexion);
    // The kneecap turned outwards about the thigh.
    const double r = rad(leg.rotation);
    const V3 front = std::cos(r) * front0 - (s * std::sin(r)) * cross(thigh_dir, front0);
    const double k = rad(leg.knee);
    const V3 shank_dir = std::cos(k) * thigh_dir - std::sin(k) * front;
    LegPoints p;
    p.knee = hip + b.thigh * thigh_dir;
    p.ankle = p.knee + b.shank * shank_dir;
    const V3 foot_dir = unit({front.x, 0.0, front.z});
    const V3 sole = p.ankle + b.ankle_height * shank_dir;
    p.heel = sole - b.heel_back * foot_dir;
    p.toe = sole + b.foot_forward * foot_dir;
    return p;
}

double lowest_foot_point(const LegPoints& p) { return std::min(p.heel.y, p.toe.y); }

// Each left point takes its right twin's index: eyes 1-3 with 4-6, then pairs from 7 on.
Points swap_sides(const Points& p) {
    Points named{};
    named[0] = p[0];
    for (std::size_t i = 1; i <= 3; ++i) {
        named[i] = p[i + 3];
        named[i + 3] = p[i];
    }
    for (std::size_t i = 7; i < 33; i += 2) {
        named[i] = p[i + 1];
        named[i + 1] = p[i];
    }
    return named;
}

}  // namespace

std::uint64_t Random::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::uniform(double lo, double hi) {
    const double unit_interval = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
    return lo + (hi - lo) * unit_interval;
}

double Random::gauss() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += uniform(0.0, 1.0);
    return sum - 6.0;
}

Body draw_body(Random& r) {
    Body b;
    // Small, average and tall people; one in six of a wide build, with broad shoulders and hips
    // (where the tracker's hip points lie wider still).
    b.height = r.uniform(1.40, 2.05);
    const bool wide = r.chance(1.0 / 6.0);
    // Long or short legs for the height.
    const double legs = r.uniform(0.93, 1.07);
    // Fractions of the height (adult averages), each varied by a few per cent; the shoulders by
    // a fifth, for broad and narrow builds and for where the tracker puts the shoulder points.
    auto part = [&](double fraction, double spread) { return b.height * fraction * r.uniform(1.0 - spread, 1.0 + spread); };
    b.shoulder_half = part(0.118, 0.2);
    b.hip_half = part(0.064, 0.15);
    if (wide) {
        const double shoulders = r.uniform(1.06, 1.2);
        b.shoulder_half *= shoulders;
        const double hips = r.uniform(1.2, 1.45);
        b.hip_half *= hips;
    }
    b.torso = part(0.290, 0.05) * (2.0 - legs);
    b.neck = part(0.100, 0.08);
    b.upper_arm = part(0.186, 0.05);
    b.forearm = part(0.146, 0.05);
    b.hand = part(0.050, 0.10);
    b.thigh = part(0.245, 0.05) * legs;
    b.shank = part(0.246, 0.05) * legs;
    b.ankle_height = part(0.039, 0.10);
    b.foot_forward = part(0.110, 0.08);
    b.heel_back = part(0.035, 0.10);
    b.hip_mark = part(0.02, 1.0);
    return b;
}

Points posed_points(const Body& b, const Pose& pose) {
    auto trunk = [&](V3 v) { return rot_y(rot_z(rot_x(v, pose.lean), pose.side_bend), pose.twist); };
    auto head = [&](V3 v) { return trunk(rot_y(rot_x(v, pose.head_nod), pose.head_turn)); };
    Points p{};

    const V3 shoulder_mid = trunk({0, b.torso, 0});
    p[left_shoulder] = shoulder_mid + trunk({b.shoulder_half, 0, 0});
    p[right_shoulder] = shoulder_mid + trunk({-b.shoulder_half, 0, 0});

    // Face points around the midpoint of the ears, in fractions of the height.
    const V3 ears = shoulder_mid + trunk({0, b.neck, 0});
    auto face = [&](double x, double y, double z) { return ears + head(b.height * V3{x, y, z}); };
    p[nose] = face(0.0, -0.005, 0.100);
    p[left_eye_inner] = face(0.017, 0.022, 0.088);
    p[left_eye] = face(0.032, 0.022, 0.085);
    p[left_eye_outer] = face(0.045, 0.022, 0.078);
    p[right_eye_inner] = face(-0.017, 0.022, 0.088);
    p[right_eye] = face(-0.032, 0.022, 0.085);
    p[right_eye_outer] = face(-0.045, 0.022, 0.078);
    p[left_ear] = face(0.068, 0.0, 0.0);
    p[right_ear] = face(-0.068, 0.0, 0.0);
    p[mouth_left] = face(0.022, -0.035, 0.085);
    p[mouth_right] = face(-0.022, -0.035, 0.085);

    for (int side = 0; side < 2; ++side) {
        const double s = sign_of(side);
        const Arm& arm = pose.arm[static_cast<std::size_t>(side)];
        const double e = rad(arm.elevation), pl = rad(arm.plane);
        const V3 rising{s * std::sin(pl), 0.0, std::cos(pl)};
        const V3 upper = -std::cos(e) * V3{0, 1, 0} + std::sin(e) * rising;
        const V3 bend0 = std::cos(e) * rising + std::sin(e) * V3{0, 1, 0};
        const V3 medial = s * cross(upper, bend0);
        const double rot = rad(arm.rotation), f = rad(arm.elbow);
        const V3 bend = std::cos(rot) * bend0 + std::sin(rot) * medial;
        const V3 fore = std::cos(f) * upper + std::sin(f) * bend;
        const V3 shoulder = p[left_shoulder + side];
        const V3 elbow = shoulder + b.upper_arm * trunk(upper);
        const V3 wrist = elbow + b.forearm * trunk(fore);
        const V3 hand = trunk(fore), thumb_side = trunk(bend);
        p[left_elbow + side] = elbow;
        p[left_wrist + side] = wrist;
        p[left_index + side] = wrist + b.hand * hand + (0.3 * b.hand) * thumb_side;
        p[left_pinky + side] = wrist + (0.9 * b.hand) * hand - (0.3 * b.hand) * thumb_side;
        p[left_thumb + side] = wrist + (0.5 * b.hand) * hand + (0.6 * b.hand) * thumb_side;
    }

    std::array<LegPoints, 2> legs{};
    for (int side = 0; side < 2; ++side) {
        const V3 hip{sign_of(side) * b.hip_half, 0.0, 0.0};
        p[left_hip + side] = hip + V3{0.0, b.hip_mark, 0.0};
        legs[static_cast<std::size_t>(side)] = leg_points(b, pose.leg[static_cast<std::size_t>(side)], hip, side);
        const LegPoints& l = legs[static_cast<std::size_t>(side)];
        p[left_knee + side] = l.knee;
        p[left_ankle + side] = l.ankle;
        p[left_heel + side] = l.heel;
        p[left_foot_index + side] = l.toe;
    }

    const double lift = pose.support == Support::seat
                            ? pose.seat_height
                            : -std::min(lowest_foot_point(legs[0]), lowest_foot_point(legs[1]));
    for (auto& point : p) point = rot_y(point, pose.turn) + V3{0, lift, 0};
    return p;
}

double knee_for_floor(const Body& b, Pose pose, int side) {
    const V3 hip{sign_of(side) * b.hip_half, 0.0, 0.0};
    auto gap = [&](double knee) {
        pose.leg[static_cast<std::size_t>(side)].knee = knee;
        return pose.seat_height + lowest_foot_point(leg_points(b, pose.leg[static_cast<std::size_t>(side)], hip, side));
    };
    // Bending the knee from straight brings the foot of a raised thigh down: take the first
    // bend that reaches the floor, or the lowest foot when none does.
    double best = 0.0;
    for (double k = 0.0; k <= 170.0; k += 1.0) {
        if (gap(k) <= 0.0) {
            double above = k - 1.0, below = k;
            for (int i = 0; i < 40 && k > 0.0; ++i) {
                const double mid = 0.5 * (above + below);
                (gap(mid) > 0.0 ? above : below) = mid;
            }
            return below;
        }
        if (gap(k) < gap(best)) best = k;
    }
    return best;
}

Camera draw_camera(Random& r, const Body& b, Framing framing) {
    const bool floor = framing == Framing::on_the_floor;
    Camera c;
    c.hfov = r.uniform(52.0, 78.0);
    // On the floor, under or on a desk, on a monitor, on a shelf.
    c.height = floor ? r.uniform(0.25, 0.9) : r.uniform(0.2, 2.0);
    const double half_h = rad(c.hfov) / 2.0;
    const double half_v = std::atan(std::tan(half_h) * kFrameHeight / kFrameWidth);
    // Far enough that the person fills at most nine tenths of the frame: standing, 1.1 heights
    // tall; sitting on the floor, 0.65 heights tall and 1.1 wide. Standing, from there to where
    // the person is about a third of the frame's height, their size in it evenly spread.
    const double nearest = floor ? std::max(0.65 * b.height / (2.0 * 0.9 * std::tan(half_v)),
                                            1.1 * b.height / (2.0 * 0.9 * std::tan(half_h)))
                                 : 1.1 * b.height / (2.0 * 0.9 * std::tan(half_v));
    c.distance = floor ? nearest * r.uniform(1.0, 1.5) : nearest / r.uniform(0.33, 1.0);
    const double aim = (floor ? 0.3 : 0.52) * b.height;
    c.pitch = std::atan2(c.height - aim, c.distance) * 180.0 / kPi + r.uniform(-4.0, 4.0);
    c.offset = r.uniform(-0.12, 0.12) * c.distance * std::tan(half_h);
    c.roll = r.uniform(-3.0, 3.0);
    return c;
}

std::optional<Points> photograph(const Points& person, const Body& b, const Camera& c, Random& noise) {
    // Room frame as the camera sees it: x to the image's right, y down, z away from the lens.
    // The person faces the lens: their left appears on the right of the unmirrored image.
    const double th = rad(c.pitch);
    const V3 down{0.0, std::cos(th), -std::sin(th)}, ahead{0.0, std::sin(th), std::cos(th)};
    const double f = (kFrameWidth / 2.0) / std::tan(rad(c.hfov) / 2.0);
    auto camera_space = [&](V3 p) {
        const V3 rel = V3{c.offset + p.x, -p.y, c.distance - p.z} - V3{0.0, -c.height, 0.0};
        return V3{rel.x, dot(rel, down), dot(rel, ahead)};
    };
    const V3 hips = camera_space(0.5 * (person[23] + person[24]));
    const double pixel_height = f * b.height / hips.z;
    const double sd = 0.004 * pixel_height + 0.8;

    Points seen{};
    const double cr = std::cos(rad(c.roll)), sr = std::sin(rad(c.roll));
    for (std::size_t i = 0; i < person.size(); ++i) {
        const V3 q = camera_space(person[i]);
        if (q.z < 0.1) return std::nullopt;
        const double x = f * q.x / q.z, y = f * q.y / q.z;
        const double u = kFrameWidth / 2.0 + cr * x - sr * y;
        const double v = kFrameHeight / 2.0 + sr * x + cr * y;
        // The tracker places hips loosely.
        const double point_sd = (i == 23 || i == 24) ? 2.5 * sd : sd;
        // Mirrored frame.
        V3 out{kFrameWidth - u + point_sd * noise.gauss(), v + point_sd * noise.gauss(),
               (q.z - hips.z) * f / hips.z / kFrameWidth + 0.03 * noise.gauss()};
        if (out.x < 2.0 || out.x > kFrameWidth - 2.0 || out.y < 2.0 || out.y > kFrameHeight - 2.0)
            return std::nullopt;
        seen[i] = out;
    }
    return swap_sides(seen);
}

Points mirrored(const Points& seen) {
    Points flipped = seen;
    for (auto& p : flipped) p.x = kFrameWidth - p.x;
    return swap_sides(flipped);
}

}  // namespace velquin::pose_samples
