#include "pose_classes.hpp"

#include <algorithm>
#include <cmath>

namespace velquin::pose_samples {

namespace {

// One draw per statement: within an expression C++ leaves the order of two draws to the
// compiler, and another build would write other samples.

constexpr int kLeft = 0;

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
    return {r.uniform(-4, 5), r.uniform(0, max_abduction), r.uniform(0, 15), r.uniform(0, 8)};
}

// Ranges, lowest and highest, of the four arm angles.
struct ArmRange {
    double elevation[2], plane[2], elbow[2], rotation[2];
};

Arm draw_arm(Random& r, const ArmRange& a) {
    return {r.uniform(a.elevation[0], a.elevation[1]), r.uniform(a.plane[0], a.plane[1]),
            r.uniform(a.elbow[0], a.elbow[1]), r.uniform(a.rotation[0], a.rotation[1])};
}

Arm hanging_arm(Random& r) { return draw_arm(r, {{0, 15}, {0, 60}, {5, 25}, {-20, 20}}); }

void both_legs(Pose& p, Random& r, Leg (*leg)(Random&, double), double max_abduction = 8) {
    p.leg = {leg(r, max_abduction), leg(r, max_abduction)};
}

void both_arms(Pose& p, Random& r, Arm (*arm)(Random&)) { p.arm = {arm(r), arm(r)}; }

Pose standing(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    both_legs(p, r, standing_leg);
    both_arms(p, r, hanging_arm);
    return p;
}

// --- squat: feet about shoulder width apart or wider, knees forwards or out. The arms are held
// one way through the whole repetition; standing up with them hanging or on the hips is standing
// at ease, which idle holds.

enum class SquatArms { forward, hanging, on_hips, crossed, behind_head };

// Arm angles are taken in the trunk's frame.
void squat_arms(Random& r, Pose& p, SquatArms arms) {
    switch (arms) {
        case SquatArms::forward:
            if (r.chance(0.5)) {
                // Near horizontal in the room, whatever the trunk's lean.
                const double level = r.uniform(75, 100);
                const double elevation = level + p.lean * r.uniform(0.8, 1.1);
                for (auto& arm : p.arm)
                    arm = {elevation + r.uniform(-5, 5), r.uniform(-5, 15), r.uniform(0, 20), r.uniform(-20, 20)};
            } else {  // the hands together before the chest
                for (auto& arm : p.arm)
                    arm = {r.uniform(15, 45), r.uniform(0, 25), r.uniform(100, 140), r.uniform(40, 80)};
            }
            break;
        case SquatArms::hanging:  // straight down in the room, however the trunk leans
            for (auto& arm : p.arm) {
                const double elevation = p.lean * r.uniform(0.7, 1.1) + r.uniform(0, 10);
                arm = {elevation, r.uniform(-10, 25), r.uniform(5, 25), r.uniform(-20, 20)};
            }
            break;
        case SquatArms::on_hips:
            for (auto& arm : p.arm) arm = draw_arm(r, {{30, 50}, {80, 110}, {85, 120}, {160, 200}});
            break;
        case SquatArms::crossed:  // folded before the chest, each hand past the midline
            for (auto& arm : p.arm) arm = draw_arm(r, {{40, 60}, {-15, 5}, {100, 125}, {85, 105}});
            break;
        case SquatArms::behind_head:  // elbows out to the sides, hands at the back of the head
            for (auto& arm : p.arm) arm = draw_arm(r, {{120, 140}, {95, 120}, {145, 160}, {-40, 0}});
            break;
    }
}

// Feet planted about one shoulder width apart, the same down and up, the toes and with them the
// knees turned out.
void squat_stance(Random& r, const Body& body, Pose& p) {
    const double half_width = body.shoulder_half * r.uniform(0.7, 1.3);
    for (auto& leg : p.leg) {
        leg.stance = half_width * r.uniform(0.95, 1.05);
        leg.toe_out = r.uniform(10, 45);
    }
}

// From a half squat (the thigh 40 degrees from hanging) to a deep one (120, below level); the
// shins lean forwards by 5 to 40 degrees, and the deeper, the more the trunk leans. Deeper, the
// pose nears sitting on the floor, which must stay idle. `upright_deep`: only deep ones, the
// trunk nearly upright, as sitting is.
Pose squat_down_as(Random& r, const Body& body, SquatArms arms, bool upright_deep) {
    Pose p;
    at_ease(r, p);
    const double hip = upright_deep ? r.uniform(100, 120) : r.uniform(40, 120);
    const double knee = r.uniform(std::max(55.0, hip + 5), std::min(160.0, hip + 40));
    p.lean = upright_deep ? r.uniform(0, 25) : r.uniform(5, 25) + 0.2 * hip;
    for (auto& leg : p.leg) leg = {hip + r.uniform(-4, 4), 0.0, 0.0, knee + r.uniform(-4, 4)};
    squat_stance(r, body, p);
    squat_arms(r, p, arms);
    return p;
}

Pose squat_up(Random& r, const Body& body, SquatArms arms) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-3, 8);
    for (auto& leg : p.leg) leg = {r.uniform(-2, 6), 0.0, 0.0, r.uniform(0, 10)};
    squat_stance(r, body, p);
    squat_arms(r, p, arms);
    return p;
}

template <Pose (*draw)(Random&, const Body&, SquatArms), SquatArms arms>
Pose squat(Random& r, const Body& body) {
    return draw(r, body, arms);
}

Pose squat_down(Random& r, const Body& body, SquatArms arms) { return squat_down_as(r, body, arms, false); }
Pose squat_down_upright(Random& r, const Body& body, SquatArms arms) { return squat_down_as(r, body, arms, true); }

// --- walking on the spot: one knee raised, the opposite arm swinging forwards.

// The thigh from `lowest` to `highest` degrees up, 20 being a low step and 85 a high one; the
// lower the thigh, the further the shin swings back so the foot leaves the floor: the knee bent
// 45 to 80 degrees at 20, 60 to 100 at 85.
Pose walking(Random& r, int raised, double lowest, double highest) {
    const int other = 1 - raised;
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 8);
    const double hip = r.uniform(lowest, highest);
    const double high = (hip - 20) / 65;
    const double knee = hip + r.uniform(25 - 50 * high, 60 - 45 * high);
    p.leg[static_cast<std::size_t>(raised)] = {hip, r.uniform(0, 8), r.uniform(0, 10), knee};
    p.leg[static_cast<std::size_t>(other)] = standing_leg(r);
    // The other arm swings forwards, this one back; either may swing a little outwards (a
    // backward swing goes against its plane).
    p.arm[static_cast<std::size_t>(other)] = {r.uniform(10, 50), r.uniform(-10, 35), r.uniform(30, 90), r.uniform(-10, 20)};
    p.arm[static_cast<std::size_t>(raised)] = {r.uniform(-35, -5), r.uniform(-35, 10), r.uniform(10, 50), r.uniform(-10, 10)};
    return p;
}

Pose walking_left(Random& r, const Body&) { return walking(r, kLeft, 40, 85); }
Pose low_step_left(Random& r, const Body&) { return walking(r, kLeft, 20, 40); }

// --- bicep curl, both arms, the upper arms near the body as a strict curl is done.

Pose curl(Random& r, double min_elbow, double max_elbow, double max_elevation) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 5);
    both_legs(p, r, standing_leg, 9);
    for (auto& arm : p.arm)
        arm = {r.uniform(0, max_elevation), r.uniform(-5, 30), r.uniform(min_elbow, max_elbow), r.uniform(-15, 15)};
    return p;
}

Pose curl_down(Random& r, const Body&) { return curl(r, 0, 25, 12); }
Pose curl_up(Random& r, const Body&) { return curl(r, 110, 145, 22); }

// --- idle: what a person does between repetitions.

// At ease, both arms from one range.
Pose standing_with_arms(Random& r, const ArmRange& arms, double max_abduction = 8) {
    Pose p;
    at_ease(r, p);
    both_legs(p, r, standing_leg, max_abduction);
    for (auto& arm : p.arm) arm = draw_arm(r, arms);
    return p;
}

Pose hands_on_hips(Random& r, const Body&) {
    return standing_with_arms(r, {{30, 50}, {80, 110}, {85, 120}, {160, 200}}, 10);
}

Pose arms_overhead(Random& r, const Body&) {
    return standing_with_arms(r, {{150, 178}, {10, 60}, {0, 30}, {-20, 20}});
}

Pose waving(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    both_legs(p, r, standing_leg);
    both_arms(p, r, hanging_arm);
    const std::size_t side = r.chance(0.5) ? 0 : 1;
    p.arm[side] = {r.uniform(70, 115), r.uniform(60, 100), r.uniform(60, 120), r.uniform(-30, 30)};
    return p;
}

Pose t_pose(Random& r, const Body&) { return standing_with_arms(r, {{80, 100}, {80, 100}, {0, 15}, {-30, 30}}); }

Pose sitting_on_a_chair(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-15, 10);
    // Thighs level on the seat, knees about hip width apart, feet near below the knees.
    for (auto& leg : p.leg) {
        const double hip = r.uniform(80, 100);
        leg = {hip, r.uniform(0, 8), r.uniform(0, 10), hip + r.uniform(-15, 15)};
    }
    const bool on_thighs = r.chance(0.6);
    for (auto& arm : p.arm)
        arm = on_thighs ? Arm{r.uniform(15, 40), r.uniform(0, 20), r.uniform(40, 90), r.uniform(0, 30)}
                        : Arm{r.uniform(0, 15), r.uniform(40, 90), r.uniform(0, 30), r.uniform(-20, 20)};
    return p;
}

Pose turned_sideways(Random& r, const Body& body) {
    Pose p = standing(r, body);
    const double way = r.chance(0.5) ? 1 : -1;
    p.turn = way * r.uniform(55, 90);
    return p;
}

Pose reaching_forward(Random& r, const Body&) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(10, 35);
    both_legs(p, r, standing_leg);
    both_arms(p, r, hanging_arm);
    const bool both = r.chance(0.5);
    const int first = r.chance(0.5) ? 0 : 1;
    for (int side = 0; side < 2; ++side)
        if (both || side == first)
            p.arm[static_cast<std::size_t>(side)] = {r.uniform(60, 100) + 0.5 * p.lean, r.uniform(-5, 30),
                                                     r.uniform(0, 25), r.uniform(-20, 20)};
    return p;
}

Pose sitting_on_the_floor(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-25, 10);
    p.support = Support::seat;
    p.seat_height = r.uniform(0.045, 0.065) * body.height;
    // Each leg its own way: knee up, or stretched out, spread to the side or not.
    for (auto& leg : p.leg) leg = {r.uniform(95, 140), r.uniform(5, 45), r.uniform(0, 35), 0.0};
    for (int side = 0; side < 2; ++side) p.leg[static_cast<std::size_t>(side)].knee = knee_for_floor(body, p, side);
    const double hands = r.uniform(0, 3);
    for (auto& arm : p.arm) {
        if (hands < 1)  // on the knees
            arm = {r.uniform(45, 80), r.uniform(0, 30), r.uniform(0, 30), r.uniform(-20, 20)};
        else if (hands < 2)  // on the floor behind
            arm = {r.uniform(-45, -20), r.uniform(10, 40), r.uniform(0, 15), r.uniform(-10, 10)};
        else  // round the knees
            arm = {r.uniform(40, 70), r.uniform(0, 20), r.uniform(40, 80), r.uniform(40, 70)};
    }
    return p;
}

}  // namespace

const std::vector<PoseClass>& pose_classes() {
    static const std::vector<PoseClass> classes{
        {"no_equipment", "idle",
         {{"standing", 30, standing},
          {"hands_on_hips", 20, hands_on_hips},
          {"arms_overhead", 20, arms_overhead},
          {"waving", 24, waving},
          {"t_pose", 20, t_pose},
          {"sitting_on_a_chair", 26, sitting_on_a_chair},
          {"turned_sideways", 20, turned_sideways},
          {"reaching_forward", 40, reaching_forward},
          {"sitting_on_the_floor", 40, sitting_on_the_floor, Framing::on_the_floor}}},
        {"no_equipment", "squat_down",
         {{"squat_down_arms_forward", 90, squat<squat_down, SquatArms::forward>},
          {"squat_down_arms_hanging", 90, squat<squat_down, SquatArms::hanging>},
          {"squat_down_hands_on_hips", 90, squat<squat_down, SquatArms::on_hips>},
          {"squat_down_arms_crossed", 90, squat<squat_down, SquatArms::crossed>},
          {"squat_down_hands_behind_head", 90, squat<squat_down, SquatArms::behind_head>}}},
        {"no_equipment", "squat_up",
         {{"squat_up_arms_forward", 80, squat<squat_up, SquatArms::forward>},
          {"squat_up_arms_crossed", 50, squat<squat_up, SquatArms::crossed>},
          {"squat_up_hands_behind_head", 50, squat<squat_up, SquatArms::behind_head>}}},
        {"no_equipment", "walking_left", {{"walking_left", 160, walking_left}, {"walking_left_low_step", 100, low_step_left}}},
        {"no_equipment", "walking_right", {}, "walking_left"},
        // Standing with the arms hanging is the bottom of a curl: it is left to bicep_curl_down.
        {"equipment", "idle",
         {{"hands_on_hips", 24, hands_on_hips},
          {"arms_overhead", 26, arms_overhead},
          {"waving", 30, waving},
          {"t_pose", 20, t_pose},
          {"sitting_on_a_chair", 30, sitting_on_a_chair},
          {"turned_sideways", 24, turned_sideways},
          {"reaching_forward", 26, reaching_forward},
          {"sitting_on_the_floor", 20, sitting_on_the_floor, Framing::on_the_floor}}},
        {"equipment", "bicep_curl_down", {{"bicep_curl_down", 150, curl_down}}},
        {"equipment", "bicep_curl_up", {{"bicep_curl_up", 150, curl_up}}},
    };
    return classes;
}

const std::vector<Probe>& probes() {
    static const std::vector<Probe> list{
        {"equipment", "standing with the arms hanging", "idle", {"standing", 100, standing}},
        {"no_equipment", "standing up from a squat, arms hanging", "squat_up",
         {"squat_up", 100, squat<squat_up, SquatArms::hanging>}},
        {"no_equipment", "standing up from a squat, hands on hips", "squat_up",
         {"squat_up", 100, squat<squat_up, SquatArms::on_hips>}},
        {"no_equipment", "a deep squat with the trunk upright", "squat_down",
         {"squat_down", 100, squat<squat_down_upright, SquatArms::forward>}},
    };
    return list;
}

}  // namespace velquin::pose_samples
