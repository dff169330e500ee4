#include "pose_classes.hpp"

#include <algorithm>
#include <cmath>

namespace velquin::pose_samples {

namespace {

// One draw per statement: within an expression C++ leaves the order of two draws to the
// compiler, and another build would write other samples.

constexpr int kLeft = 0;
constexpr double kPi = 3.14159265358979323846;

// A person at ease: trunk upright, head free, turned up to 15 degrees from the camera.
void at_ease(Random& r, Pose& p) {
    p.lean = r.uniform(-3, 5);
    p.side_bend = r.uniform(-4, 4);
    p.twist = r.uniform(-6, 6);
    p.head_turn = r.uniform(-15, 15);
    p.head_nod = r.uniform(-10, 15);
    p.turn = r.uniform(-15, 15);
}

// Feet about hip width apart.
Leg standing_leg(Random& r, double max_abduction = 8) {
    const double flexion = r.uniform(-4, 5);
    const double abduction = r.uniform(0, max_abduction);
    const double rotation = r.uniform(0, 15);
    const double knee = r.uniform(0, 8);
    return {flexion, abduction, rotation, knee};
}

// Ranges, lowest and highest, of the four arm angles.
struct ArmRange {
    double elevation[2], plane[2], elbow[2], rotation[2];
};

Arm draw_arm(Random& r, const ArmRange& a) {
    const double elevation = r.uniform(a.elevation[0], a.elevation[1]);
    const double plane = r.uniform(a.plane[0], a.plane[1]);
    const double elbow = r.uniform(a.elbow[0], a.elbow[1]);
    const double rotation = r.uniform(a.rotation[0], a.rotation[1]);
    return {elevation, plane, elbow, rotation};
}

constexpr ArmRange kHanging{{0, 15}, {0, 60}, {5, 25}, {-20, 20}};
constexpr ArmRange kOnHips{{30, 50}, {80, 110}, {85, 120}, {160, 200}};
constexpr ArmRange kCrossed{{40, 60}, {-15, 5}, {100, 125}, {85, 105}};
constexpr ArmRange kBehindHead{{120, 140}, {95, 120}, {145, 160}, {-40, 0}};
constexpr ArmRange kClasped{{15, 45}, {0, 25}, {100, 140}, {40, 80}};

Arm hanging_arm(Random& r) { return draw_arm(r, kHanging); }

void both_legs(Pose& p, Random& r, Leg (*leg)(Random&, double), double max_abduction = 8) {
    const Leg left = leg(r, max_abduction);
    const Leg right = leg(r, max_abduction);
    p.leg = {left, right};
}

void both_arms(Pose& p, Random& r, const ArmRange& range) {
    const Arm left = draw_arm(r, range);
    const Arm right = draw_arm(r, range);
    p.arm = {left, right};
}

// --- how the arms are held: through a squat, or standing between exercises. Arm angles are
// taken in the trunk's frame.

enum class Hold { forward, hanging, on_hips, crossed, behind_head };
constexpr Hold kHolds[] = {Hold::forward, Hold::hanging, Hold::on_hips, Hold::crossed, Hold::behind_head};

void hold_arms(Random& r, Pose& p, Hold hold) {
    switch (hold) {
        case Hold::forward: {
            const double way = r.uniform(0, 3);
            if (way < 1) {
                // Near horizontal in the room, whatever the trunk's lean.
                const double level = r.uniform(75, 100);
                const double lean = p.lean * r.uniform(0.8, 1.1);
                for (auto& arm : p.arm) {
                    const double elevation = level + lean + r.uniform(-5, 5);
                    const double plane = r.uniform(-5, 15);
                    const double elbow = r.uniform(0, 20);
                    const double rotation = r.uniform(-20, 20);
                    arm = {elevation, plane, elbow, rotation};
                }
            } else if (way < 2) {
                // Raised forwards only part of the way, as many raise them while going down.
                const double rise = r.uniform(20, 75);
                for (auto& arm : p.arm) {
                    const double elevation = rise + p.lean + r.uniform(-5, 5);
                    const double plane = r.uniform(-5, 20);
                    const double elbow = r.uniform(0, 30);
                    const double rotation = r.uniform(-20, 20);
                    arm = {elevation, plane, elbow, rotation};
                }
            } else {  // the hands together before the chest
                both_arms(p, r, kClasped);
            }
            break;
        }
        case Hold::hanging:  // straight down in the room, however the trunk leans
            for (auto& arm : p.arm) {
                const double follow = r.uniform(0.7, 1.1);
                const double elevation = p.lean * follow + r.uniform(0, 10);
                const double plane = r.uniform(-10, 25);
                const double elbow = r.uniform(5, 25);
                const double rotation = r.uniform(-20, 20);
                arm = {elevation, plane, elbow, rotation};
            }
            break;
        case Hold::on_hips: both_arms(p, r, kOnHips); break;
        case Hold::crossed: both_arms(p, r, kCrossed); break;  // each hand past the midline
        case Hold::behind_head: both_arms(p, r, kBehindHead); break;
    }
}

Hold any_hold(Random& r) { return kHolds[r.next() % 5]; }

// --- every way the arms are held, which every class draws its arms from as people hold them in
// it: the nearest samples of a pose then have its arms, and its legs decide the class.

enum class Arms {
    hanging, swinging, bent_still, on_hips, crossed, behind_head, forward, one_out, both_out, overhead, waving,
    // What people do with their hands when not exercising: a cup to the mouth, a hand scratching
    // the head, a phone held before the chest, hands on a keyboard, a finger pointing.
    drinking, scratching, phone, typing, pointing,
};
constexpr int kArmWays = 16;

// One arm doing something, the other hanging, on the hip or held bent.
void one_arm_doing(Random& r, Pose& p, const ArmRange& range) {
    const std::size_t side = r.chance(0.5) ? 0 : 1;
    p.arm[side] = draw_arm(r, range);
    const double other = r.uniform(0, 3);
    p.arm[1 - side] = other < 1.6 ? hanging_arm(r)
                      : other < 2.3 ? draw_arm(r, kOnHips)
                                    : draw_arm(r, {{0, 30}, {0, 40}, {40, 100}, {-10, 30}});
}

// The arms of one hand forwards and the other back, as while marching.
void swing_arms(Random& r, Pose& p) {
    const std::size_t forward = r.chance(0.5) ? 0 : 1;
    p.arm[forward] = draw_arm(r, {{10, 50}, {-10, 35}, {30, 90}, {-10, 20}});
    p.arm[1 - forward] = draw_arm(r, {{-35, -5}, {-35, 10}, {10, 50}, {-10, 10}});
}

void arms_as(Random& r, Pose& p, Arms arms) {
    switch (arms) {
        case Arms::hanging: hold_arms(r, p, Hold::hanging); break;
        case Arms::swinging: swing_arms(r, p); break;
        case Arms::bent_still: both_arms(p, r, {{0, 25}, {0, 40}, {40, 100}, {-10, 30}}); break;
        case Arms::on_hips: hold_arms(r, p, Hold::on_hips); break;
        case Arms::crossed: both_arms(p, r, {{25, 65}, {-20, 10}, {95, 140}, {70, 110}}); break;
        case Arms::behind_head: hold_arms(r, p, Hold::behind_head); break;
        case Arms::forward: hold_arms(r, p, Hold::forward); break;
        case Arms::one_out: {
            // One straight arm out in any direction, as to a target: forwards, across, out to
            // the side, down or up; the other hanging or on the hip.
            const std::size_t side = r.chance(0.5) ? 0 : 1;
            p.arm[side] = draw_arm(r, {{25, 175}, {-45, 120}, {0, 30}, {-20, 20}});
            p.arm[1 - side] = r.chance(0.7) ? hanging_arm(r) : draw_arm(r, kOnHips);
            break;
        }
        case Arms::both_out: both_arms(p, r, {{60, 120}, {60, 105}, {0, 25}, {-30, 30}}); break;
        case Arms::overhead: both_arms(p, r, {{150, 178}, {10, 60}, {0, 30}, {-20, 20}}); break;
        case Arms::waving: {
            both_arms(p, r, kHanging);
            const std::size_t side = r.chance(0.5) ? 0 : 1;
            p.arm[side] = draw_arm(r, {{70, 115}, {60, 100}, {60, 120}, {-30, 30}});
            break;
        }
        case Arms::drinking: one_arm_doing(r, p, {{30, 75}, {-10, 35}, {115, 150}, {20, 70}}); break;
        case Arms::scratching: one_arm_doing(r, p, {{95, 150}, {40, 110}, {110, 155}, {-20, 40}}); break;
        case Arms::phone: {
            both_arms(p, r, kHanging);
            const std::size_t side = r.chance(0.5) ? 0 : 1;
            p.arm[side] = draw_arm(r, {{5, 40}, {-10, 25}, {80, 130}, {20, 60}});
            if (r.chance(0.5)) p.arm[1 - side] = draw_arm(r, {{5, 40}, {-10, 25}, {80, 130}, {20, 60}});
            break;
        }
        case Arms::typing: both_arms(p, r, {{15, 50}, {0, 25}, {50, 100}, {20, 60}}); break;
        case Arms::pointing: one_arm_doing(r, p, {{55, 110}, {-20, 35}, {0, 25}, {-20, 20}}); break;
    }
}

// Weights of the ways, in the order of Arms.
Arms draw_arms(Random& r, const double (&weights)[kArmWays]) {
    double total = 0.0;
    for (double w : weights) total += w;
    double at = r.uniform(0, total);
    for (int i = 0; i < kArmWays; ++i) {
        if (at < weights[i]) return static_cast<Arms>(i);
        at -= weights[i];
    }
    return Arms::hanging;
}

// Standing still, between exercises or beside them: every way but one arm out, which has a
// family of its own (it reaches anywhere, and needs many rows).
constexpr double kStillArms[kArmWays] = {16, 12, 6, 10, 10, 8, 12, 0, 5, 3, 2, 6, 4, 5, 4, 4};
// The same but for both arms hanging, which in the equipment mode is the bottom of a curl.
// Nor a phone or a keyboard before the chest, which are a curl's top to the camera.
constexpr double kStillArmsEquipment[kArmWays] = {0, 12, 6, 10, 10, 8, 12, 0, 5, 3, 2, 6, 4, 0, 0, 4};
// With one arm out: every way.
constexpr double kOneArmOut[kArmWays] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
// Only the everyday ways of the hands.
constexpr double kEverydayArms[kArmWays] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 6, 4, 5, 4, 4};
constexpr double kEverydayArmsEquipment[kArmWays] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 6, 4, 0, 0, 4};
// Marching: swinging, hanging, bent and still, on the hips.
constexpr double kMarchingArms[kArmWays] = {20, 50, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

Pose standing(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    both_legs(p, r, standing_leg);
    both_arms(p, r, kHanging);
    return p;
}

// --- squat: feet about shoulder width apart or wider, knees forwards or out. The arms are held
// one way through the whole repetition.

// Feet planted about one shoulder width apart, the same down and up, the toes and with them the
// knees turned out.
void squat_stance(Random& r, const Body& body, Pose& p) {
    const double half_width = body.shoulder_half * r.uniform(0.7, 1.4);
    for (auto& leg : p.leg) {
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(5, 45);
    }
}

// From a half squat (the thigh 40 degrees from hanging) to a deep one (120, below level); the
// shins lean forwards by 5 to 40 degrees, and the deeper, the more the trunk leans, though never
// as far as someone bending down to pick something up. Deeper, the pose nears sitting on the
// floor, which must stay idle. `upright_deep`: only deep ones, the trunk nearly upright, as
// sitting is.
Pose squat_down_as(Random& r, const Body& body, Hold hold, bool upright_deep) {
    Pose p;
    at_ease(r, p);
    const double hip = upright_deep ? r.uniform(100, 120) : r.uniform(40, 120);
    const double knee = r.uniform(std::max(55.0, hip + 5), std::min(160.0, hip + 40));
    p.lean = upright_deep ? r.uniform(0, 25) : r.uniform(5, 22) + 0.2 * hip;
    for (auto& leg : p.leg) {
        const double flexion = hip + r.uniform(-4, 4);
        const double bend = knee + r.uniform(-4, 4);
        leg = {flexion, 0.0, 0.0, bend};
    }
    squat_stance(r, body, p);
    hold_arms(r, p, hold);
    return p;
}

Pose squat_up(Random& r, const Body& body, Hold hold) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-3, 8);
    for (auto& leg : p.leg) {
        const double flexion = r.uniform(-2, 6);
        const double knee = r.uniform(0, 10);
        leg = {flexion, 0.0, 0.0, knee};
    }
    squat_stance(r, body, p);
    hold_arms(r, p, hold);
    return p;
}

template <Pose (*draw)(Random&, const Body&, Hold), Hold hold>
Pose squat(Random& r, const Body& body) {
    return draw(r, body, hold);
}

Pose squat_down(Random& r, const Body& body, Hold hold) { return squat_down_as(r, body, hold, false); }
Pose squat_down_upright(Random& r, const Body& body, Hold hold) { return squat_down_as(r, body, hold, true); }

// --- what the camera shows of the feet: how far the person's own left ankle is above the right
// one, in the picture, as a share of the distance from the shoulders down to the ankles. The
// tracker names the person's left side right_* on the mirrored frame.

double left_ankle_raised(const Points& p) {
    const V3 shoulders = 0.5 * (p[11] + p[12]), ankles = 0.5 * (p[27] + p[28]);
    const double size = std::hypot(shoulders.x - ankles.x, shoulders.y - ankles.y);
    return (p[27].y - p[28].y) / size;
}

// A step is one the camera shows: the raised foot well off the floor in the picture, higher
// than a heel lifted as the weight goes onto the other foot.
constexpr double kStepSeen = 0.08;
// Standing on both feet as the camera shows it: the ankles about level.
constexpr double kFeetLevel = 0.03;

bool left_foot_up(const Points& p) { return left_ankle_raised(p) >= kStepSeen; }
bool feet_level(const Points& p) { return std::abs(left_ankle_raised(p)) <= kFeetLevel; }

// --- walking on the spot: one knee raised, on the way up, at the top or on the way down.

// The thigh from `lowest` to `highest` degrees up, 20 being a low step and 85 a high one; the
// lower the thigh, the further the shin swings back so the foot leaves the floor: the knee bent
// 45 to 80 degrees at 20, 60 to 100 at 85.
Pose walking(Random& r, int raised, double lowest, double highest) {
    const int other = 1 - raised;
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 8);
    const double hip = r.uniform(lowest, highest);
    const double high = std::clamp((hip - 20) / 65, 0.0, 1.0);
    const double knee = hip + r.uniform(25 - 50 * high, 60 - 45 * high);
    const double abduction = r.uniform(0, 8);
    const double rotation = r.uniform(0, 10);
    p.leg[static_cast<std::size_t>(raised)] = {hip, abduction, rotation, knee};
    p.leg[static_cast<std::size_t>(other)] = standing_leg(r);
    // The weight over the standing foot.
    p.side_bend += (raised == kLeft ? -1.0 : 1.0) * r.uniform(0, 4);
    const Arms arms = draw_arms(r, kMarchingArms);
    if (arms == Arms::swinging) {
        // The other arm swings forwards, this one back; either may swing a little outwards (a
        // backward swing goes against its plane).
        p.arm[static_cast<std::size_t>(other)] = draw_arm(r, {{10, 50}, {-10, 35}, {30, 90}, {-10, 20}});
        p.arm[static_cast<std::size_t>(raised)] = draw_arm(r, {{-35, -5}, {-35, 10}, {10, 50}, {-10, 10}});
    } else {
        arms_as(r, p, arms);
    }
    return p;
}

template <double lowest, double highest>
Pose walking_left(Random& r, const Body&) {
    return walking(r, kLeft, lowest, highest);
}

// --- bicep curl, the upper arms near the body as a strict curl is done.

Pose curl(Random& r, double min_elbow, double max_elbow, double max_elevation) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 5);
    both_legs(p, r, standing_leg, 9);
    both_arms(p, r, {{0, max_elevation}, {-5, 30}, {min_elbow, max_elbow}, {-15, 15}});
    return p;
}

Pose curl_down(Random& r, const Body&) { return curl(r, 0, 25, 12); }
Pose curl_up(Random& r, const Body&) { return curl(r, 110, 145, 22); }
// One arm up, the other hanging: curls with one arm, or with the arms in turn.
Pose one_arm_curl_up(Random& r, const Body&) {
    Pose p = curl(r, 110, 145, 22);
    const std::size_t down = r.chance(0.5) ? 0 : 1;
    p.arm[down] = draw_arm(r, {{0, 12}, {-5, 30}, {0, 25}, {-15, 15}});
    return p;
}

// --- idle: what a person does between repetitions, and the stillness and everyday movements
// nearest each exercise state, so that none of them reads as one.

// Standing on both feet, or with the weight on one leg and the other knee relaxed, the foot on
// the floor; the arms in any of the ways of `weights`.
template <const double (&weights)[kArmWays]>
Pose standing_still(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    both_legs(p, r, standing_leg, 10);
    if (r.chance(0.35)) {
        const std::size_t relaxed = r.chance(0.5) ? 0 : 1;
        const double flexion = r.uniform(2, 10);
        const double knee = r.uniform(8, 25);
        p.leg[relaxed].flexion = flexion;
        p.leg[relaxed].knee = knee;
        p.side_bend += (relaxed == 0 ? -1.0 : 1.0) * r.uniform(0, 5);
    }
    arms_as(r, p, draw_arms(r, weights));
    return p;
}

// Knees bent a little, as at the start of a squat or standing ready.
template <const double (&weights)[kArmWays]>
Pose knees_bent(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    const double hip = r.uniform(5, 22);
    const double knee = r.uniform(hip + 5, hip + 20);
    p.lean = r.uniform(0, 10) + 0.3 * hip;
    for (auto& leg : p.leg) leg = {hip, 0.0, 0.0, knee};
    squat_stance(r, body, p);
    arms_as(r, p, draw_arms(r, weights));
    return p;
}

Pose sitting_on_a_chair(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    // Upright, leaning back, or forwards with the elbows near the knees.
    p.lean = r.uniform(-25, 45);
    // Thighs level on the seat, knees about hip width apart, feet near below the knees.
    for (auto& leg : p.leg) {
        const double hip = r.uniform(75, 100);
        const double abduction = r.uniform(0, 12);
        const double rotation = r.uniform(0, 15);
        const double knee = hip + r.uniform(-20, 20);
        leg = {hip, abduction, rotation, knee};
    }
    const double hands = r.uniform(0, 3);
    if (hands < 1.4) {  // on the thighs
        both_arms(p, r, {{15, 40}, {0, 20}, {40, 90}, {0, 30}});
        for (auto& arm : p.arm) arm.elevation += 0.5 * std::max(0.0, p.lean);
    } else if (hands < 2.2) {  // hanging beside the chair
        both_arms(p, r, {{0, 15}, {40, 90}, {0, 30}, {-20, 20}});
        for (auto& arm : p.arm) arm.elevation += p.lean;
    } else {  // elbows on the knees, or the arms folded
        both_arms(p, r, {{30, 70}, {-10, 20}, {60, 120}, {40, 100}});
    }
    return p;
}

Pose turned_sideways(Random& r, const Body& body) {
    Pose p = standing(r, body);
    const double way = r.chance(0.5) ? 1 : -1;
    p.turn = way * r.uniform(40, 90);
    if (r.chance(0.5)) hold_arms(r, p, any_hold(r));
    return p;
}

Pose reaching_forward(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(10, 35);
    both_legs(p, r, standing_leg);
    both_arms(p, r, kHanging);
    const bool both = r.chance(0.5);
    const int first = r.chance(0.5) ? 0 : 1;
    for (int side = 0; side < 2; ++side)
        if (both || side == first)
            p.arm[static_cast<std::size_t>(side)] = draw_arm(r, {{60 + 0.5 * p.lean, 100 + 0.5 * p.lean}, {-5, 30}, {0, 25}, {-20, 20}});
    return p;
}

// Bending forwards from the hips, to pick something up or to stretch: the knees straight or
// bent, the hips going back over the heels, the arms hanging down in the room or reaching.
Pose bending_forward(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(45, 125);
    const bool bent = r.chance(0.5);
    const double hip = bent ? r.uniform(20, 60) : r.uniform(0, 10);
    const double knee = bent ? r.uniform(hip + 10, hip + 40) : r.uniform(0, 10);
    for (auto& leg : p.leg) leg = {hip, 0.0, 0.0, knee};
    const double half_width = body.hip_half * r.uniform(0.9, 1.8);
    for (auto& leg : p.leg) {
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(0, 30);
    }
    for (auto& arm : p.arm) {
        const double follow = r.uniform(0.8, 1.15);
        const double elevation = p.lean * follow + r.uniform(-10, 20);
        const double plane = r.uniform(-10, 30);
        const double elbow = r.uniform(0, 40);
        const double rotation = r.uniform(-20, 20);
        arm = {elevation, plane, elbow, rotation};
    }
    return p;
}

// Flexion and knee of a leg whose ankle lies `down` below and `ahead` before its hip joint (the
// knee bending the usual way), for a planted leg.
Leg reaching(const Body& body, double down, double ahead) {
    const double reach = std::min(std::hypot(down, ahead), 0.999 * (body.thigh + body.shank));
    const double cos_knee = (body.thigh * body.thigh + body.shank * body.shank - reach * reach) / (2 * body.thigh * body.shank);
    const double knee = 180.0 - std::acos(std::clamp(cos_knee, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
    const double to_ankle = std::atan2(ahead, down) * 180.0 / 3.14159265358979323846;
    const double cos_hip = (body.thigh * body.thigh + reach * reach - body.shank * body.shank) / (2 * body.thigh * reach);
    const double flexion = to_ankle + std::acos(std::clamp(cos_hip, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
    return {flexion, 0.0, 0.0, knee};
}

// One foot well before the other, the hips lowered between them, the back heel off the floor:
// from a split stance to a deep lunge.
Pose lunge(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 15);
    const double legs = body.thigh + body.shank;
    const std::size_t front = r.chance(0.5) ? 0 : 1;
    const double height = legs * r.uniform(0.72, 0.95);
    const double ahead = legs * r.uniform(0.2, 0.55);
    const double behind = legs * r.uniform(0.2, 0.5);
    const double heel_up = legs * r.uniform(0.03, 0.12);
    p.leg[front] = reaching(body, height, ahead);
    p.leg[1 - front] = reaching(body, height - heel_up, -behind);
    const double half_width = body.hip_half * r.uniform(0.8, 1.4);
    for (auto& leg : p.leg) {
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(0, 25);
    }
    arms_as(r, p, draw_arms(r, kStillArms));
    return p;
}

// Standing on one leg, the other heel pulled to the buttock by the hand of its side.
Pose quad_stretch(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(0, 15);
    const std::size_t held = r.chance(0.5) ? 0 : 1;
    p.leg[1 - held] = standing_leg(r);
    const double flexion = r.uniform(-15, 12);
    const double knee = r.uniform(120, 165);
    p.leg[held] = {flexion, r.uniform(0, 8), 0.0, knee};
    p.arm[held] = draw_arm(r, {{-40, -10}, {0, 30}, {10, 45}, {-20, 20}});
    p.arm[1 - held] = r.chance(0.5) ? draw_arm(r, {{30, 90}, {60, 100}, {0, 20}, {-20, 20}})
                                    : draw_arm(r, {{60, 95}, {0, 30}, {0, 30}, {-20, 20}});
    return p;
}

// Bending to one side, the arm of the other side over the head.
Pose side_stretch(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    const std::size_t up = r.chance(0.5) ? 0 : 1;
    p.side_bend = (up == 0 ? -1.0 : 1.0) * r.uniform(15, 40);
    both_legs(p, r, standing_leg, 12);
    p.arm[up] = draw_arm(r, {{140, 180}, {60, 110}, {0, 40}, {-20, 20}});
    p.arm[1 - up] = r.chance(0.5) ? draw_arm(r, kOnHips) : hanging_arm(r);
    return p;
}

Pose sitting_on_the_floor(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-25, 10);
    p.support = Support::seat;
    p.seat_height = r.uniform(0.045, 0.065) * body.height;
    // Each leg its own way: knee up, or stretched out, spread to the side or not.
    for (auto& leg : p.leg) {
        const double flexion = r.uniform(95, 140);
        const double abduction = r.uniform(5, 45);
        const double rotation = r.uniform(0, 35);
        leg = {flexion, abduction, rotation, 0.0};
    }
    for (int side = 0; side < 2; ++side) p.leg[static_cast<std::size_t>(side)].knee = knee_for_floor(body, p, side);
    const double hands = r.uniform(0, 3);
    if (hands < 1)  // on the knees
        both_arms(p, r, {{45, 80}, {0, 30}, {0, 30}, {-20, 20}});
    else if (hands < 2)  // on the floor behind
        both_arms(p, r, {{-45, -20}, {10, 40}, {0, 15}, {-10, 10}});
    else  // round the knees
        both_arms(p, r, {{40, 70}, {0, 20}, {40, 80}, {40, 70}});
    return p;
}

// --- the moments of everyday movements between the held poses: the weight shifted onto one
// foot, turning round, walking through the room, sitting down and standing up, stepping into a
// lunge, lifting a foot behind for a quad stretch, bending down and up again.

// The weight on one leg, the other heel up to 7 % of the leg's length off the floor, its knee
// bent forwards; the hips over the standing foot.
template <const double (&weights)[kArmWays]>
Pose shifting_weight(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    const double legs = body.thigh + body.shank;
    const std::size_t light = r.chance(0.5) ? 0 : 1;
    const double half_width = body.hip_half * r.uniform(0.9, 1.5);
    const double raise = legs * r.uniform(0.0, 0.07);
    const double standing_ahead = r.uniform(-0.03, 0.03);
    const double light_ahead = r.uniform(-0.06, 0.02);
    p.leg[1 - light] = reaching(body, legs * 0.995, standing_ahead * legs);
    p.leg[light] = reaching(body, legs * 0.995 - raise, light_ahead * legs);
    for (auto& leg : p.leg) {
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(0, 25);
    }
    p.side_bend += (light == 0 ? -1.0 : 1.0) * r.uniform(0, 4);
    arms_as(r, p, draw_arms(r, weights));
    return p;
}

// Facing any way, now and then a foot on its way to where it is put down next.
template <const double (&weights)[kArmWays]>
Pose turning_round(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.turn = r.uniform(-180, 180);
    both_legs(p, r, standing_leg, 10);
    if (r.chance(0.35)) {
        // A foot lifted a little and put down again.
        const std::size_t side = r.chance(0.5) ? 0 : 1;
        const double flexion = r.uniform(0, 15);
        const double knee = flexion + r.uniform(0, 20);
        const double abduction = r.uniform(0, 15);
        p.leg[side] = {flexion, abduction, r.uniform(0, 20), knee};
    }
    arms_as(r, p, draw_arms(r, weights));
    return p;
}

// Walking through the room side-on to the camera, at any moment of a stride.
template <const double (&weights)[kArmWays]>
Pose walking_across(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.turn = (r.chance(0.5) ? 1.0 : -1.0) * r.uniform(55, 125);
    p.lean = r.uniform(-2, 10);
    const double phase = r.uniform(0, 1);
    const double hip_swing = r.uniform(10, 28);
    const double knee_lift = r.uniform(30, 65);
    const double arm_swing = r.uniform(5, 30);
    const bool swinging = r.chance(0.7);
    if (!swinging) arms_as(r, p, draw_arms(r, weights));
    for (int side = 0; side < 2; ++side) {
        const double at = phase + 0.5 * side;
        const double swing = std::sin(2 * kPi * at);
        const double lift = std::max(0.0, std::sin(2 * kPi * (at - 0.15)));
        const double abduction = r.uniform(0, 6);
        p.leg[static_cast<std::size_t>(side)] = {hip_swing * swing, abduction, r.uniform(0, 12), 5.0 + knee_lift * lift * lift};
        if (swinging) {
            const double elbow = r.uniform(5, 40);
            p.arm[static_cast<std::size_t>(1 - side)] = {arm_swing * swing, r.uniform(-5, 15), elbow, r.uniform(-10, 20)};
        }
    }
    return p;
}

// On the way down to a chair or up from it: the feet about hip width apart and forwards, the
// knees over them, the hips going back and down, the trunk leaning forwards on the way; the
// hands forwards for balance, reaching back for the seat, hanging, on the thighs.
template <const double (&weights)[kArmWays]>
Pose sitting_down(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    const double legs = body.thigh + body.shank;
    const double depth = r.uniform(0.05, 1.0);
    const double seat = r.uniform(0.55, 0.72) * legs;
    const double down = legs * 0.99 - depth * (legs * 0.99 - seat);
    const double ahead = depth * r.uniform(0.55, 1.0) * body.thigh;
    const double half_width = body.hip_half * r.uniform(0.8, 1.3);
    for (auto& leg : p.leg) {
        const double leg_down = down * r.uniform(0.98, 1.02);
        const double leg_ahead = ahead * r.uniform(0.9, 1.1);
        leg = reaching(body, leg_down, leg_ahead);
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(0, 25);
    }
    const double upright_lean = r.uniform(-5, 20);
    const double on_the_way = r.uniform(10, 40);
    p.lean = upright_lean + on_the_way * std::sin(kPi * std::min(1.0, depth * 1.1));
    const double hands = r.uniform(0, 5);
    if (hands < 1) {
        both_arms(p, r, {{20 + p.lean, 70 + p.lean}, {-10, 25}, {0, 40}, {-20, 20}});
    } else if (hands < 2) {
        both_arms(p, r, {{-45 + p.lean, -15 + p.lean}, {5, 35}, {0, 30}, {-20, 20}});
    } else if (hands < 3) {
        hold_arms(r, p, Hold::hanging);
    } else if (hands < 4) {
        both_arms(p, r, {{25 + p.lean, 50 + p.lean}, {0, 20}, {0, 40}, {20, 70}});
    } else {
        arms_as(r, p, draw_arms(r, weights));
    }
    return p;
}

// Stepping into a lunge or out of one: the one foot in the air on its way forwards or back,
// the other leg straight; or both feet down, the hips not yet lowered.
template <const double (&weights)[kArmWays]>
Pose lunge_step(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 12);
    const double legs = body.thigh + body.shank;
    const std::size_t front = r.chance(0.5) ? 0 : 1;
    const double half_width = body.hip_half * r.uniform(0.8, 1.4);
    if (r.chance(0.6)) {
        // The foot reaching forwards: the shin about upright, not swung back as in a step on
        // the spot.
        const double flexion = r.uniform(0, 35);
        const double knee = flexion + r.uniform(-15, 20);
        const double abduction = r.uniform(0, 10);
        p.leg[front] = {flexion, abduction, r.uniform(0, 15), knee};
        const double behind = r.uniform(0.0, 0.2) * legs;
        const double straight = legs * r.uniform(0.93, 0.995);
        p.leg[1 - front] = reaching(body, straight, -behind);
        p.leg[1 - front].stance = half_width;
        p.leg[1 - front].toe_out = r.uniform(0, 25);
    } else {
        const double ahead = legs * r.uniform(0.1, 0.55);
        const double behind = legs * r.uniform(0.0, 0.3);
        const double height = legs * r.uniform(0.9, 0.995);
        p.leg[front] = reaching(body, height, ahead);
        const double back_heel = legs * r.uniform(0.0, 0.08);
        p.leg[1 - front] = reaching(body, height - back_heel, -behind);
        for (auto& leg : p.leg) {
            leg.stance = half_width * r.uniform(0.95, 1.05);
            leg.toe_out = r.uniform(0, 25);
        }
    }
    arms_as(r, p, draw_arms(r, weights));
    return p;
}

// A foot on its way up behind for a quad stretch, or on its way down: the thigh about hanging,
// the knee bent anywhere from a little to fully.
template <const double (&weights)[kArmWays]>
Pose quad_stretch_lift(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-2, 15);
    const std::size_t held = r.chance(0.5) ? 0 : 1;
    p.leg[1 - held] = standing_leg(r);
    const double flexion = r.uniform(-12, 8);
    const double knee = r.uniform(20, 165);
    p.leg[held] = {flexion, r.uniform(0, 8), r.uniform(0, 12), knee};
    arms_as(r, p, draw_arms(r, weights));
    if (knee > 90 && r.chance(0.6)) p.arm[held] = draw_arm(r, {{-40, -10}, {0, 30}, {10, 45}, {-20, 20}});
    return p;
}

// Bending down or coming up again, anywhere between standing and touching the toes.
template <const double (&weights)[kArmWays]>
Pose bending_down(Random& r, const Body& body) {
    Pose p = bending_forward(r, body);
    p.lean = r.uniform(8, 50);
    for (auto& arm : p.arm) {
        const double follow = r.uniform(0.7, 1.15);
        arm.elevation = p.lean * follow + r.uniform(-10, 20);
    }
    if (r.chance(0.3)) arms_as(r, p, draw_arms(r, weights));
    return p;
}

// Sitting on a chair with a cup, a phone, a hand at the head.
template <const double (&weights)[kArmWays]>
Pose sitting_with_hands_busy(Random& r, const Body& body) {
    Pose p = sitting_on_a_chair(r, body);
    arms_as(r, p, draw_arms(r, weights));
    for (auto& arm : p.arm) arm.elevation += 0.5 * std::max(0.0, p.lean);
    return p;
}

template <const double (&weights)[kArmWays], const double (&hands)[kArmWays]>
std::vector<Family> everyday_movements() {
    return {{"everyday_hands", 400, standing_still<hands>},
            {"sitting_hands_busy", 400, sitting_with_hands_busy<hands>},
            {"shifting_weight", 350, shifting_weight<weights>},
            {"turning_round", 350, turning_round<weights>},
            {"walking_across", 300, walking_across<weights>},
            {"sitting_down", 450, sitting_down<weights>},
            {"lunge_step", 500, lunge_step<weights>},
            {"quad_stretch_lift", 800, quad_stretch_lift<weights>},
            {"bending_down", 150, bending_down<weights>}};
}

// Every way the arms are held while walking on the spot is held as often standing still, or the
// arms would decide between the two.
std::vector<Family> standing_as_marching() {
    return {{"standing_as_marching", 800, standing_still<kMarchingArms>},
            {"shifting_weight_as_marching", 400, shifting_weight<kMarchingArms>}};
}

// The stillness and everyday poses besides standing, of both modes. Each is to be as dense
// near an exercise state as that state's own samples are, or the state takes it.
std::vector<Family> everyday() {
    return {{"one_arm_out", 500, standing_still<kOneArmOut>},
            {"sitting_on_a_chair", 800, sitting_on_a_chair},
            {"turned_sideways", 250, turned_sideways},
            {"reaching_forward", 60, reaching_forward},
            {"bending_forward", 300, bending_forward},
            {"lunge", 450, lunge},
            {"quad_stretch", 80, quad_stretch},
            {"side_stretch", 60, side_stretch},
            {"sitting_on_the_floor", 60, sitting_on_the_floor, Framing::on_the_floor}};
}

std::vector<Family> no_equipment_idle() {
    std::vector<Family> families{{"standing", 600, standing_still<kStillArms>},
                                 {"knees_bent", 60, knees_bent<kStillArms>}};
    for (Family& f : everyday()) families.push_back(std::move(f));
    for (Family& f : everyday_movements<kStillArms, kEverydayArms>()) families.push_back(std::move(f));
    for (Family& f : standing_as_marching()) families.push_back(std::move(f));
    return families;
}

// Standing with the arms hanging is the bottom of a curl: it is left to bicep_curl_down.
std::vector<Family> equipment_idle() {
    std::vector<Family> families{{"standing", 400, standing_still<kStillArmsEquipment>},
                                 {"knees_bent", 40, knees_bent<kStillArmsEquipment>}};
    for (Family& f : everyday()) families.push_back(std::move(f));
    for (Family& f : everyday_movements<kStillArmsEquipment, kEverydayArmsEquipment>()) families.push_back(std::move(f));
    return families;
}

}  // namespace

const std::vector<PoseClass>& pose_classes() {
    static const std::vector<PoseClass> classes{
        {"no_equipment", "idle", no_equipment_idle()},
        {"no_equipment", "squat_down",
         {{"squat_down_arms_forward", 480, squat<squat_down, Hold::forward>},
          {"squat_down_arms_hanging", 420, squat<squat_down, Hold::hanging>},
          {"squat_down_hands_on_hips", 280, squat<squat_down, Hold::on_hips>},
          {"squat_down_arms_crossed", 280, squat<squat_down, Hold::crossed>},
          {"squat_down_hands_behind_head", 280, squat<squat_down, Hold::behind_head>}}},
        {"no_equipment", "squat_up",
         {{"squat_up_arms_forward", 80, squat<squat_up, Hold::forward>},
          {"squat_up_arms_crossed", 50, squat<squat_up, Hold::crossed>},
          {"squat_up_hands_behind_head", 50, squat<squat_up, Hold::behind_head>}}},
        {"no_equipment", "walking_left",
         {{"walking_left", 900, walking_left<30.0, 85.0>, Framing::standing, left_foot_up},
          {"walking_left_low_step", 500, walking_left<18.0, 40.0>, Framing::standing, left_foot_up}}},
        {"no_equipment", "walking_right", {}, "walking_left"},
        {"equipment", "idle", equipment_idle()},
        {"equipment", "bicep_curl_down", {{"bicep_curl_down", 600, curl_down, Framing::standing, feet_level}}},
        {"equipment", "bicep_curl_up",
         {{"bicep_curl_up", 500, curl_up, Framing::standing, feet_level},
          {"bicep_curl_up_one_arm", 400, one_arm_curl_up, Framing::standing, feet_level}}},
    };
    return classes;
}

const std::vector<Probe>& probes() {
    static const std::vector<Probe> list{
        {"equipment", "standing with the arms hanging", "idle", {"standing", 100, standing}},
        {"no_equipment", "standing up from a squat, arms hanging", "squat_up",
         {"squat_up", 100, squat<squat_up, Hold::hanging>}},
        {"no_equipment", "standing up from a squat, hands on hips", "squat_up",
         {"squat_up", 100, squat<squat_up, Hold::on_hips>}},
        {"no_equipment", "a deep squat with the trunk upright", "squat_down",
         {"squat_down", 100, squat<squat_down_upright, Hold::forward>}},
    };
    return list;
}

}  // namespace velquin::pose_samples
