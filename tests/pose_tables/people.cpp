#include "pose_tables/people.hpp"

#include <algorithm>
#include <cmath>

namespace velquin::people {

namespace {

// Turns of a vector: about x takes +y towards +z, about y takes +z towards +x, about z takes
// +x towards +y.
V about_x(V v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
V about_y(V v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}
V about_z(V v, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}
// About an axis of unit length.
V about(V v, V axis, double degrees) {
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return c * v + s * cross(axis, v) + ((1.0 - c) * dot(axis, v)) * axis;
}

enum Point {
    kNose, kLeftEyeInner, kLeftEye, kLeftEyeOuter, kRightEyeInner, kRightEye, kRightEyeOuter,
    kLeftEar, kRightEar, kMouthLeft, kMouthRight, kLeftShoulder, kRightShoulder, kLeftElbow,
    kRightElbow, kLeftWrist, kRightWrist, kLeftPinky, kRightPinky, kLeftIndex, kRightIndex,
    kLeftThumb, kRightThumb, kLeftHip, kRightHip, kLeftKnee, kRightKnee, kLeftAnkle, kRightAnkle,
    kLeftHeel, kRightHeel, kLeftToe, kRightToe,
};

// The same point of the other side.
std::size_t twin(std::size_t i) {
    if (i == kNose) return i;
    if (i <= kRightEyeOuter) return i <= kLeftEyeOuter ? i + 3 : i - 3;
    return (i - kLeftEar) % 2 == 0 ? i + 1 : i - 1;
}

bool left_side(std::size_t i) {
    if (i == kNose) return false;
    if (i <= kRightEyeOuter) return i <= kLeftEyeOuter;
    return (i - kLeftEar) % 2 == 0;
}

struct LegPoints {
    V knee, ankle, heel, toe;
};

LegPoints foot_of(const Measures& m, V knee, V ankle, V toes_way) {
    const V shin = unit(ankle - knee);
    const V sole = ankle + m.ankle * shin;
    return {knee, ankle, sole - m.heel * toes_way, sole + m.toes * toes_way};
}

}  // namespace

double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V a) { return std::sqrt(dot(a, a)); }
V unit(V a) {
    const double n = length(a);
    return n > 1e-12 ? (1.0 / n) * a : V{0, 0, 1};
}

Dice::Dice(std::uint64_t seed, std::uint64_t stream) : inc_((stream << 1u) | 1u) {
    next();
    state_ += seed;
    next();
}

std::uint32_t Dice::next() {
    const std::uint64_t old = state_;
    state_ = old * 6364136223846793005ull + inc_;
    const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (shifted >> rot) | (shifted << ((32u - rot) & 31u));
}

double Dice::between(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }

double Dice::normal() {
    const double u = (next() + 1.0) / 4294967297.0;
    const double v = next() / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

const char* family_name(Family family) { return family == Family::tuning ? "tuning" : "held out"; }

Build draw_build(Dice& dice, Family family) {
    const double r = dice.between(0, 1);
    if (family == Family::tuning)
        return r < 0.25 ? Build::small : r < 0.5 ? Build::average : r < 0.75 ? Build::tall : Build::wide;
    return r < 0.15   ? Build::small
           : r < 0.35 ? Build::average
           : r < 0.5  ? Build::tall
           : r < 0.65 ? Build::wide
           : r < 0.85 ? Build::heavy
                      : Build::stooped;
}

Measures measure(Dice& d, Build build) {
    Measures m;
    m.build = build;
    switch (build) {
        case Build::small: m.stature = d.between(1.40, 1.60); break;
        case Build::average: m.stature = d.between(1.60, 1.82); break;
        case Build::tall: m.stature = d.between(1.82, 2.05); break;
        case Build::wide: m.stature = d.between(1.55, 1.90); break;
        case Build::heavy: m.stature = d.between(1.50, 1.95); break;
        case Build::stooped: m.stature = d.between(1.45, 1.80); break;
    }
    const double h = m.stature;
    const double legs = d.between(0.465, 0.53);        // long or short legs
    const double shoulders = d.between(0.805, 0.835);
    m.hip_height = legs * h;
    m.shoulder_rise = (shoulders - legs) * h;
    m.ear_rise = (d.between(0.925, 0.94) - shoulders) * h;
    m.shoulder_half = h * d.between(0.100, 0.122);
    m.hip_half = h * d.between(0.047, 0.058);
    m.upper_arm = h * d.between(0.172, 0.196);
    m.forearm = h * d.between(0.137, 0.158);
    m.hand = h * d.between(0.095, 0.11);
    m.ankle = h * d.between(0.035, 0.045);
    const double knee_height = h * d.between(0.268, 0.296);
    m.shin = knee_height - m.ankle;
    m.thigh = m.hip_height - knee_height;
    m.heel = h * d.between(0.033, 0.045);
    m.toes = h * d.between(0.10, 0.12);
    m.arm_out = d.between(0, 5);
    m.thigh_out = d.between(0, 3);
    if (build == Build::wide) {
        m.shoulder_half *= d.between(1.08, 1.2);
        m.hip_half *= d.between(1.2, 1.45);
        m.arm_out = d.between(8, 16);
        m.thigh_out = d.between(3, 7);
    } else if (build == Build::heavy) {
        // A round body: wide hips and shoulders carried forwards, the arms far from the sides.
        m.shoulder_half *= d.between(1.1, 1.25);
        m.hip_half *= d.between(1.35, 1.6);
        m.arm_out = d.between(12, 22);
        m.thigh_out = d.between(5, 9);
        m.shoulders_forward = h * d.between(0.01, 0.03);
    } else if (build == Build::stooped) {
        m.stoop = d.between(8, 20);
        m.knees_bent = d.between(4, 14);
        m.shoulders_forward = h * d.between(0.015, 0.035);
    }
    return m;
}

Points pose_points(const Measures& m, const Stance& s, const Habits& habits) {
    Points p{};
    const V pelvis = V{0.0, m.hip_height, 0.0} + s.pelvis;
    const double lean = s.trunk_forward + m.stoop;
    auto trunk = [&](V v) { return about_y(about_z(about_x(v, lean), -s.trunk_side), s.trunk_twist); };
    auto head = [&](V v) { return trunk(about_y(about_x(v, s.head_down), s.head_turn)); };

    for (int side = 0; side < 2; ++side) {
        const double out = side == 0 ? 1.0 : -1.0;
        const auto i = static_cast<std::size_t>(side);
        const V shoulder = pelvis + trunk({out * m.shoulder_half, m.shoulder_rise, m.shoulders_forward});
        p[kLeftShoulder + i] = shoulder + trunk({out * habits.shoulder.x, habits.shoulder.y, habits.shoulder.z});

        const Arm& arm = s.arm[i];
        auto raise = [&](V v) { return trunk(about_z(about_x(v, -arm.forward), out * (arm.out + m.arm_out))); };
        const V upper = raise({0, -1, 0});
        const V bend = about(raise({0, 0, 1}), upper, out * arm.twist);
        const V fore = unit(std::cos(rad(arm.elbow)) * upper + std::sin(rad(arm.elbow)) * bend);
        V thumb = bend - dot(bend, fore) * fore;
        thumb = length(thumb) > 1e-6 ? unit(thumb) : -1.0 * upper;
        const V elbow = shoulder + m.upper_arm * upper;
        const V wrist = elbow + m.forearm * fore;
        p[kLeftElbow + i] = elbow;
        p[kLeftWrist + i] = wrist;
        p[kLeftIndex + i] = wrist + (0.85 * m.hand) * fore + (0.12 * m.hand) * thumb;
        p[kLeftPinky + i] = wrist + (0.75 * m.hand) * fore - (0.12 * m.hand) * thumb;
        p[kLeftThumb + i] = wrist + (0.45 * m.hand) * fore + (0.28 * m.hand) * thumb;
    }

    // Face points around the middle of the ears, in fractions of the stature.
    const V ears = pelvis + trunk({0.0, m.shoulder_rise + m.ear_rise, -0.01 * m.stature});
    auto face = [&](double x, double y, double z) { return ears + head(m.stature * V{x, y + habits.face_up, z}); };
    p[kNose] = face(0.0, -0.012, 0.105);
    for (int side = 0; side < 2; ++side) {
        const double out = side == 0 ? 1.0 : -1.0;
        const std::size_t eyes = side == 0 ? kLeftEyeInner : kRightEyeInner;
        p[eyes] = face(out * 0.016, 0.016, 0.092);
        p[eyes + 1] = face(out * 0.031, 0.017, 0.088);
        p[eyes + 2] = face(out * 0.044, 0.016, 0.080);
        p[kLeftEar + static_cast<std::size_t>(side)] = face(out * 0.072, 0.0, -0.005);
        p[kMouthLeft + static_cast<std::size_t>(side)] = face(out * 0.025, -0.04, 0.09);
    }

    std::array<LegPoints, 2> legs{};
    for (int side = 0; side < 2; ++side) {
        const double out = side == 0 ? 1.0 : -1.0;
        const auto i = static_cast<std::size_t>(side);
        const V hip = pelvis + V{out * m.hip_half, 0.0, 0.0};
        p[kLeftHip + i] = hip + V{out * habits.hip.x, habits.hip.y, habits.hip.z};
        const Leg& leg = s.leg[i];
        if (s.foot[i]) {
            // Two segments from the hip to the planted ankle, the knee over the toes.
            const double toe_out = rad(s.toe_out[i]);
            const V toes_way{out * std::sin(toe_out), 0.0, std::cos(toe_out)};
            V ankle = *s.foot[i] + V{0.0, m.ankle, 0.0};
            V reach = ankle - hip;
            const double longest = 0.999 * (m.thigh + m.shin);
            if (length(reach) > longest) reach = (longest / length(reach)) * reach;
            ankle = hip + reach;
            const double d = length(reach);
            const V u = unit(reach);
            const double along = (m.thigh * m.thigh - m.shin * m.shin + d * d) / (2.0 * d);
            const double away = std::sqrt(std::max(0.0, m.thigh * m.thigh - along * along));
            const V knee_way = unit(toes_way - dot(toes_way, u) * u + V{0, 0.0, 1e-9});
            legs[i] = foot_of(m, hip + along * u + away * knee_way, ankle, toes_way);
        } else {
            auto swing = [&](V v) { return about_x(about_z(v, out * (leg.out + m.thigh_out)), -leg.forward); };
            const V thigh = swing({0, -1, 0});
            const V front = about(swing({0, 0, 1}), thigh, -out * leg.twist);
            const double knee_bend = leg.knee + m.knees_bent;
            const V shin = unit(std::cos(rad(knee_bend)) * thigh - std::sin(rad(knee_bend)) * front);
            const V knee = hip + m.thigh * thigh;
            const V hinge = cross(thigh, front);
            // The foot square to the shin, toes down a little when the foot is off the floor.
            const V toes_way = unit(cross(hinge, shin) + (0.25 * std::min(1.0, knee_bend / 60.0)) * shin);
            legs[i] = foot_of(m, knee, knee + m.shin * shin, toes_way);
        }
        p[kLeftKnee + i] = legs[i].knee + V{out * habits.knee.x, habits.knee.y, habits.knee.z};
        p[kLeftAnkle + i] = legs[i].ankle;
        p[kLeftHeel + i] = legs[i].heel;
        p[kLeftToe + i] = legs[i].toe;
    }

    double lift = 0.0;
    if (s.seat) {
        lift = *s.seat - pelvis.y;
    } else if (!s.foot[0] && !s.foot[1]) {
        lift = -lowest_foot(p);
    }
    for (auto& point : p) point = about_y(point + V{0.0, lift, 0.0}, s.yaw) + s.at;
    return p;
}

double lowest_foot(const Points& p) {
    double low = p[kLeftHeel].y;
    for (std::size_t i : {kRightHeel, kLeftToe, kRightToe, kLeftAnkle, kRightAnkle}) low = std::min(low, p[i].y);
    return low;
}

namespace {

struct Basis {
    V ahead, right, down;
};

Basis basis_of(const Camera& c) {
    // Looking along -z, then down by the pitch, turned by the yaw, rolled about the view.
    const V ahead = about_y(about_x({0, 0, -1}, -c.pitch), c.yaw);
    const V up0 = about_y(about_x({0, 1, 0}, -c.pitch), c.yaw);
    const V right0 = cross(ahead, up0);
    const V right = about(right0, ahead, c.roll);
    const V up = about(up0, ahead, c.roll);
    return {ahead, right, -1.0 * up};
}

// Pixels of the unmirrored image and the depth along the view.
std::optional<V> project(const Camera& c, const Basis& b, V point) {
    const V q = point - c.position;
    const double depth = dot(q, b.ahead);
    if (depth < 0.2) return std::nullopt;
    double u = c.focal * dot(q, b.right) / depth;
    double v = c.focal * dot(q, b.down) / depth;
    const double r2 = (u * u + v * v) / (400.0 * 400.0);
    u *= 1.0 + c.distortion * r2;
    v *= 1.0 + c.distortion * r2;
    return V{kWidth / 2.0 + u, kHeight / 2.0 + v, depth};
}

}  // namespace

std::optional<std::array<double, 2>> on_frame(const Camera& camera, V point) {
    const auto seen = project(camera, basis_of(camera), point);
    if (!seen) return std::nullopt;
    return std::array<double, 2>{kWidth - seen->x, seen->y};
}

namespace {

double camera_height(Dice& d, Family family, Placement placement) {
    if (placement == Placement::eye_level) return d.between(1.3, 1.6);
    if (family == Family::held_out && placement == Placement::any) return d.between(0.2, 2.0);
    const double where = d.between(0, 1);
    if (placement == Placement::low || (placement == Placement::any && where < 0.25))
        return d.chance(0.3) ? d.between(0.2, 0.4) : d.between(0.4, 0.8);  // the floor, under a TV
    if (placement == Placement::high || (placement == Placement::any && where < 0.45))
        return d.chance(0.5) ? d.between(1.1, 1.5) : d.between(1.5, 2.0);  // a monitor, a shelf
    return d.between(0.7, 1.15);  // a laptop on a desk
}

// On the monitor of a desk, before someone sitting at it: the head and the upper body in the
// picture, the hips about where the desk's top is.
Camera desk_camera(Dice& d, Camera c, Family family) {
    const double height = d.between(0.85, 1.35);
    const double distance = d.between(0.6, 1.1);
    const double aim = d.between(0.75, 0.95);
    const double around = family == Family::held_out ? d.between(-25, 25) : d.between(-8, 8);
    c.position = {distance * std::sin(rad(around)), height, distance * std::cos(rad(around))};
    c.yaw = around + d.between(-5, 5);
    c.pitch = deg(std::atan2(height - aim, distance)) + d.between(-5, 5);
    c.roll = d.between(-3, 3);
    return c;
}

}  // namespace

Camera place_camera(Dice& d, const Measures& m, Family family, Placement placement) {
    const bool apart = family == Family::held_out;
    Camera c;
    const double hfov = apart ? d.between(50, 95) : d.between(52, 78);
    c.focal = (kWidth / 2.0) / std::tan(rad(hfov / 2.0));
    c.distortion = apart ? d.between(-0.3, 0.05) : d.between(-0.12, 0.04);
    if (placement == Placement::desk) return desk_camera(d, c, family);
    const double height = camera_height(d, family, placement);
    double fill = placement == Placement::far ? d.between(0.28, 0.45)
                  : placement == Placement::near ? d.between(0.6, 0.9)
                                                 : d.between(0.42, 0.9);
    // Held out: set up beside a television or on a corner shelf, at an angle to the person.
    const double around = apart && d.chance(0.6) ? d.between(-35, 35) : 0.0;
    // Far enough for the whole person, however the lens and the tilt.
    const double tall = 1.04 * m.stature;
    double distance = c.focal * tall / (fill * kHeight);
    const double aim = m.stature * d.between(0.42, 0.6);
    for (int attempt = 0; attempt < 40; ++attempt) {
        c.position = {distance * std::sin(rad(around)), height, distance * std::cos(rad(around))};
        c.pitch = std::atan2(height - aim, distance) * 180.0 / kPi + d.between(-4, 4);
        // The person left or right of the middle of the picture.
        c.yaw = around + d.between(-1, 1) * 0.45 * hfov / 2.0 * std::max(0.0, 1.0 - fill);
        c.roll = d.between(-3, 3);
        const Basis b = basis_of(c);
        bool inside = true;
        for (V corner : {V{-0.45, 0.0, 0.25}, V{0.45, 0.0, 0.25}, V{-0.45, m.stature * 1.02, 0.0},
                         V{0.45, m.stature * 1.02, 0.0}}) {
            const auto seen = project(c, b, corner);
            inside = inside && seen && seen->x > 6 && seen->x < kWidth - 6 && seen->y > 6 && seen->y < kHeight - 6;
        }
        if (inside) return c;
        distance *= 1.06;
    }
    return c;
}

namespace {

// Numbers of its own for a tracker, drawn from the scene's: the seed, then the stream.
Dice own_dice(Dice& dice) {
    const std::uint64_t seed = dice.next();
    return Dice(seed, dice.next());
}

}  // namespace

Tracker::Tracker(Dice& dice, const Measures& m, Family family) : family_(family), dice_(own_dice(dice)) {
    const double h = m.stature;
    const double wide = m.build == Build::wide || m.build == Build::heavy ? 1.6 : 1.0;
    if (family == Family::tuning) {
        // Where this tracker puts hips, shoulders and knees: the hips above the joints and out
        // (wider on wide people), the shoulders above and in.
        habits_.hip = {h * dice_.between(0.0, 0.025) * wide, h * dice_.between(0.0, 0.04), h * dice_.between(-0.01, 0.01)};
        habits_.shoulder = {h * dice_.between(-0.02, 0.005), h * dice_.between(0.0, 0.02), h * dice_.between(-0.01, 0.01)};
        habits_.knee = {h * dice_.between(-0.005, 0.012), h * dice_.between(-0.01, 0.015), 0.0};
        habits_.face_up = dice_.between(-0.01, 0.01);
        jitter_ = dice_.between(0.004, 0.01);
        white_ = dice_.between(0.002, 0.005);
        min_cutoff_ = dice_.between(1.0, 3.0);
        beta_ = dice_.between(4.0, 12.0);
        depth_scale_ = dice_.between(0.4, 1.1);
        hidden_visibility_ = dice_.chance(0.15) ? dice_.between(0.45, 0.7) : dice_.between(0.05, 0.4);
        switch_rate_ = dice_.between(0.05, 0.3);
        return;
    }
    // Held out: hips put low or high, knees pulled in, shoulders out; a slow drift and a shake of
    // the whole body; a smoothing that lags instead of one that follows quickly; sides swapped
    // while the person is turned; people lost now and then in any row.
    habits_.hip = {h * dice_.between(-0.01, 0.03) * wide, h * dice_.between(-0.02, 0.06), h * dice_.between(-0.02, 0.02)};
    habits_.shoulder = {h * dice_.between(-0.005, 0.025), h * dice_.between(-0.015, 0.025), h * dice_.between(-0.02, 0.02)};
    habits_.knee = {h * dice_.between(-0.02, 0.005), h * dice_.between(-0.02, 0.02), h * dice_.between(-0.01, 0.01)};
    habits_.face_up = dice_.between(-0.015, 0.015);
    jitter_ = dice_.between(0.003, 0.014);
    white_ = dice_.between(0.001, 0.006);
    shake_ = dice_.between(0.002, 0.01);
    lag_ = dice_.between(0.3, 0.75);
    depth_scale_ = dice_.between(0.3, 1.4);
    hidden_visibility_ = dice_.chance(0.3) ? dice_.between(0.4, 0.8) : dice_.between(0.05, 0.45);
    swap_when_turned_ = dice_.between(0.01, 0.06);
    glitches_ = dice_.between(0.003, 0.012);
    switch_rate_ = dice_.between(0.05, 0.5);
    losses_ = dice_.between(0.0, 0.15);
}

namespace {

// Whether the segment from the camera to a point passes through the desk (or ends in it).
bool behind_desk(const Desk& desk, V from, V to) {
    const double lo[3] = {-desk.half_width, 0.0, desk.near_edge}, hi[3] = {desk.half_width, desk.top, desk.far_edge};
    const double a[3] = {from.x, from.y, from.z}, d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    double enter = 0.0, leave = 1.0;
    for (int k = 0; k < 3; ++k) {
        if (std::abs(d[k]) < 1e-12) {
            if (a[k] < lo[k] || a[k] > hi[k]) return false;
            continue;
        }
        double t0 = (lo[k] - a[k]) / d[k], t1 = (hi[k] - a[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

int count_in_frame(const std::array<V, 33>& points, const std::array<bool, 33>& shown) {
    int n = 0;
    for (std::size_t i = 0; i < 33; ++i)
        n += shown[i] && points[i].x >= 0 && points[i].x < kWidth && points[i].y >= 0 && points[i].y < kHeight;
    return n;
}

// The box of the points in the frame: x0, y0, x1, y1.
std::array<double, 4> box_of(const std::array<V, 33>& points) {
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    for (const V& p : points) {
        box[0] = std::min(box[0], std::clamp(p.x, 0.0, double(kWidth)));
        box[1] = std::min(box[1], std::clamp(p.y, 0.0, double(kHeight)));
        box[2] = std::max(box[2], std::clamp(p.x, 0.0, double(kWidth)));
        box[3] = std::max(box[3], std::clamp(p.y, 0.0, double(kHeight)));
    }
    return box;
}

}  // namespace

Tracker::Seen Tracker::look(const Points& person, const Camera& camera, const Surroundings& around) const {
    const Basis b = basis_of(camera);
    Seen seen;
    for (std::size_t i = 0; i < 33; ++i) {
        const auto at = project(camera, b, person[i]);
        seen.shown[i] = at.has_value();
        seen.point[i] = at ? V{kWidth - at->x, at->y, at->z} : V{seen.point[0].x, seen.point[0].y, 5.0};
        seen.hidden[i] = around.desk && behind_desk(*around.desk, camera.position, person[i]);
    }
    return seen;
}

// Whether, in this frame, it leaves the person for the other one: mostly when the other comes
// between the person and the camera, now and then when the two only overlap in the picture.
bool Tracker::follows_other(const Seen& mine, const std::optional<Seen>& other) {
    if (!other || count_in_frame(other->point, other->shown) < 20) return false;
    const auto a = box_of(mine.point), b = box_of(other->point);
    const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]), h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (w <= 0 || h <= 0) return false;
    const double overlap = w * h / std::max(1.0, (a[2] - a[0]) * (a[3] - a[1]));
    const double mine_depth = 0.5 * (mine.point[kLeftHip].z + mine.point[kRightHip].z);
    const double other_depth = 0.5 * (other->point[kLeftHip].z + other->point[kRightHip].z);
    const bool in_front = other_depth < mine_depth;
    return dice_.chance(overlap * switch_rate_ * (in_front ? 1.0 : 0.1));
}

std::optional<PoseResult> Tracker::see(const Points& person, const Camera& camera, const Surroundings& around,
                                       double seconds) {
    // Lost for a while: nothing, then found again with a fresh smoothing, a little off at first.
    if (lost_frames_ > 0) {
        if (--lost_frames_ == 0) {
            started_ = false;
            on_other_ = false;
            settling_ = 6;
            const double a = dice_.between(0, 2 * kPi), size = dice_.between(0.0, 0.03);
            settle_offset_ = {size * std::cos(a), size * std::sin(a), 0.0};
        }
        return std::nullopt;
    }
    if (losses_ > 0 && dice_.chance(losses_ / 30.0)) {
        lost_frames_ = static_cast<int>(dice_.next() % 20);
        if (lost_frames_ > 0) return std::nullopt;
    }
    const Seen mine = look(person, camera, around);
    std::optional<Seen> other;
    Points other_points{};
    if (around.other)
        if (const auto o = around.other(seconds)) {
            other_points = *o;
            other = look(*o, camera, around);
        }
    // Following the other person out of the picture: it loses them, then finds the person.
    if (on_other_ && (!other || count_in_frame(other->point, other->shown) < 12)) {
        lost_frames_ = 2 + static_cast<int>(dice_.next() % 8);
        return std::nullopt;
    }
    bool blend = false;
    if (!on_other_ && follows_other(mine, other)) {
        on_other_ = true;
        blend = true;
    }
    Seen seen = on_other_ ? *other : mine;
    // In the frame it changes people, points of both.
    if (blend)
        for (std::size_t i = 0; i < 33; ++i)
            if (dice_.chance(0.5)) seen.point[i] = mine.point[i];
    if (count_in_frame(seen.point, seen.shown) < 12) return std::nullopt;
    return report(seen, on_other_ ? other_points : person, camera);
}

// This frame's moments of the tracker: the sides swapped or not (held out: a person side-on or
// turned away now and then gets them swapped), a glitch on a limb, the shake of the whole body.
void Tracker::next_moment(double turned, double body) {
    if (swap_frames_ > 0) {
        --swap_frames_;
    } else {
        swapped_ = false;
        if (turned > 0.8 && dice_.chance(swap_when_turned_)) {
            swapped_ = true;
            swap_frames_ = 3 + static_cast<int>(dice_.next() % 12);
        }
    }
    if (glitch_frames_ == 0 && dice_.chance(glitches_)) {
        static constexpr int kLimbs[] = {kLeftElbow, kRightElbow, kLeftWrist, kRightWrist,
                                         kLeftKnee,  kRightKnee,  kLeftAnkle, kRightAnkle};
        glitch_point_ = kLimbs[dice_.next() % 8];
        glitch_frames_ = 2 + static_cast<int>(dice_.next() % 3);
        const double a = dice_.between(0, 2 * kPi), size = body * dice_.between(0.04, 0.12);
        glitch_ = {size * std::cos(a), size * std::sin(a), 0.0};
    }
    for (double* axis : {&common_.x, &common_.y}) *axis = 0.7 * *axis + std::sqrt(1 - 0.49) * shake_ * body * dice_.normal();
}

// The tracker's smoothing of one point: steady when still, following quickly when moving; or,
// held out, a plain lag.
const V& Tracker::smoothed(std::size_t i, const V& point, double body) {
    constexpr double kRate = 30.0;
    if (!started_) {
        filtered_[i] = point;
        speed_[i] = {};
    } else if (family_ == Family::held_out) {
        filtered_[i] = lag_ * filtered_[i] + (1.0 - lag_) * point;
    } else {
        const V velocity = kRate * (point - filtered_[i]);
        const double speed_alpha = 1.0 / (1.0 + kRate / (2 * kPi * 1.0));
        speed_[i] = speed_[i] + speed_alpha * (velocity - speed_[i]);
        const double cutoff = min_cutoff_ + beta_ * std::hypot(speed_[i].x, speed_[i].y) / body;
        const double alpha = 1.0 / (1.0 + kRate / (2 * kPi * cutoff));
        filtered_[i] = filtered_[i] + alpha * (point - filtered_[i]);
    }
    return filtered_[i];
}

PoseResult Tracker::report(const Seen& seen, const Points& person, const Camera& camera) {
    const auto& raw = seen.point;
    const V hips = 0.5 * (raw[kLeftHip] + raw[kRightHip]);
    const double body = std::max(40.0, camera.focal * 1.7 / std::max(0.5, hips.z));  // pixels of a body's height

    // The side turned away is guessed: pulled towards its twin and shakier.
    const V toward_camera = unit(camera.position - 0.5 * (person[kLeftHip] + person[kRightHip]));
    const V across = person[kLeftShoulder] - person[kRightShoulder];
    const double turned = std::abs(dot(unit(across), toward_camera));
    const bool left_away = dot(across, toward_camera) < 0;
    next_moment(turned, body);
    const V settle = settling_ > 0 ? (body * settling_ / 6.0) * settle_offset_ : V{};
    if (settling_ > 0) --settling_;

    PoseResult out;
    const double rho = 0.85;
    for (std::size_t i = 0; i < 33; ++i) {
        V point = raw[i];
        const bool away = turned > 0.35 && (left_side(i) == left_away) && i != kNose;
        if (away) point = point + (0.25 * turned) * (raw[twin(i)] - point);
        const double shaky = (i == kLeftHip || i == kRightHip ? 1.6 : 1.0) * (away ? 1.0 + 2.0 * turned : 1.0) *
                             (seen.hidden[i] ? 2.5 : 1.0);
        for (double* axis : {&drift_[i].x, &drift_[i].y}) *axis = rho * *axis + std::sqrt(1 - rho * rho) * jitter_ * body * dice_.normal();
        point = point + shaky * drift_[i] + common_ + settle +
                V{white_ * body * dice_.normal(), white_ * body * dice_.normal(), 0.0};
        if (glitch_frames_ > 0 && static_cast<int>(i) == glitch_point_) point = point + glitch_;
        const double depth = (point.z - hips.z) * camera.focal / std::max(0.5, hips.z) / kWidth * depth_scale_ + 0.04 * dice_.normal();
        point.z = depth;
        const V& f = smoothed(i, point, body);

        // Out of the frame the point is a guess, less sure the farther out it lies; behind the
        // desk, a guess as sure as this tracker makes them.
        const double outside = std::max({0.0, -f.x, f.x - kWidth, -f.y, f.y - kHeight});
        double visibility = outside > 0 ? std::clamp(0.55 - 3.0 * outside / kHeight, 0.02, 0.6)
                                        : std::clamp(0.97 - 0.02 * std::abs(dice_.normal()), 0.6, 0.995);
        if (seen.hidden[i]) visibility = std::clamp(hidden_visibility_ + 0.05 * dice_.normal(), 0.01, 0.95);
        if (away) visibility *= 1.0 - 0.5 * turned;
        if (!seen.shown[i]) visibility = 0.01;
        // Named as the tracker sees the mirror image: the person's left is its right (or, with
        // the sides swapped, its left).
        PoseLandmark& named = out.landmarks[swapped_ ? i : twin(i)];
        named.x = static_cast<float>(f.x / kWidth);
        named.y = static_cast<float>(f.y / kHeight);
        named.z = static_cast<float>(f.z);
        named.visibility = static_cast<float>(visibility);
    }
    started_ = true;
    if (glitch_frames_ > 0) --glitch_frames_;
    return out;
}

Sway::Sway(Dice& d, double amount) {
    // Degrees (the weight shift: degrees of lean of the legs).
    static constexpr double kSizes[12] = {2.0, 1.5, 3.0, 4.0, 6.0, 2.5, 1.0, 4.0, 4.0, 3.0, 3.0, 3.0};
    for (std::size_t i = 0; i < waves_.size(); ++i)
        for (auto& w : waves_[i]) w = {amount * kSizes[i] * d.between(0.2, 1.0), d.between(0.08, 0.5), d.between(0, 2 * kPi)};
}

double Sway::value(int which, double t) const {
    double sum = 0.0;
    for (const auto& w : waves_[static_cast<std::size_t>(which)]) sum += w.size * std::sin(2 * kPi * w.rate * t + w.phase);
    return sum;
}

Stance Sway::at(Stance s, double t) const {
    s.trunk_forward += value(0, t);
    s.trunk_side += value(1, t);
    s.trunk_twist += value(2, t);
    s.head_down += value(3, t);
    s.head_turn += value(4, t);
    const double shift = value(5, t);
    for (int side = 0; side < 2; ++side) {
        const auto i = static_cast<std::size_t>(side);
        if (!s.foot[i]) {
            s.leg[i].out += side == 0 ? shift : -shift;
            s.leg[i].knee += std::abs(value(6, t)) * (side == 0 ? (shift > 0 ? 1.0 : 0.3) : (shift > 0 ? 0.3 : 1.0));
        } else {
            s.pelvis.x += 0.004 * shift;
        }
        s.arm[i].forward += value(7 + side, t);
        s.arm[i].out += 0.5 * value(9 + side, t);
        s.arm[i].elbow += std::abs(value(11, t));
    }
    return s;
}

}  // namespace velquin::people
