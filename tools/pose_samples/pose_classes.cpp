#include "pose_classes.hpp"

#include <algorithm>

namespace velquin::pose_samples {

namespace {

// One draw per statement: within an expression C++ leaves the order of two draws to the
// compiler, and another build would write other samples.

constexpr int kLeft = 0;
constexpr int kRight = 1;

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
Leg standing_leg(Random& r, double max_abduction = 6) {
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

Arm hanging_arm(Random& r) { return draw_arm(r, {{0, 12}, {0, 30}, {5, 25}, {-20, 20}}); }

void both_legs(Pose& p, Random& r, Leg (*leg)(Random&, double), double max_abduction = 6) {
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

// --- squat: feet about shoulder width apart or wider, knees forwards or out.

// Held forward or with the hands together before the chest through the whole repetition, as
// most people squat; standing up, they tell the squat from standing at ease.
void squat_arms(Random& r, Pose& p) {
    if (r.chance(0.5)) {
        // Near horizontal in the room, whatever the trunk's lean.
        const double level = r.uniform(75, 100);
        const double elevation = level + p.lean * r.uniform(0.5, 1.0);
        for (auto& arm : p.arm)
            arm = {elevation + r.uniform(-5, 5), r.uniform(-5, 15), r.uniform(0, 20), r.uniform(-20, 20)};
    } else {
        for (auto& arm : p.arm) arm = {r.uniform(15, 45), r.uniform(0, 25), r.uniform(100, 140), r.uniform(40, 80)};
    }
}

// Feet planted about one to one and a half shoulder widths apart, the same down and up.
void squat_stance(Random& r, const Body& body, Pose& p) {
    const double half_width = body.shoulder_half * r.uniform(0.9, 1.5);
    for (int side = 0; side < 2; ++side)
        p.leg[static_cast<std::size_t>(side)].abduction =
            abduction_for_stance(body, p, side, half_width * r.uniform(0.95, 1.05));
}

Pose squat_down(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(20, 45);
    // From a half squat to thighs below level: the thigh 55 to 100 degrees from hanging, the
    // knee bent 80 to 130, which leans the shins forwards by 5 to 40 degrees.
    const double hip = r.uniform(55, 100);
    const double knee = r.uniform(std::max(80.0, hip + 5), std::min(130.0, hip + 40));
    for (auto& leg : p.leg) leg = {hip + r.uniform(-4, 4), 0.0, r.uniform(0, 12), knee + r.uniform(-4, 4)};
    squat_stance(r, body, p);
    squat_arms(r, p);
    return p;
}

Pose squat_up(Random& r, const Body& body) {
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-3, 8);
    for (auto& leg : p.leg) leg = {r.uniform(-2, 6), 0.0, r.uniform(15, 35), r.uniform(0, 10)};
    squat_stance(r, body, p);
    squat_arms(r, p);
    return p;
}

// --- walking on the spot: one knee raised, the opposite arm swinging forwards.

Pose walking(Random& r, int raised) {
    const int other = 1 - raised;
    Pose p;
    at_ease(r, p);
    p.lean = r.uniform(-5, 8);
    p.leg[static_cast<std::size_t>(raised)] = {r.uniform(45, 85), r.uniform(0, 8), r.uniform(0, 10), r.uniform(60, 100)};
    p.leg[static_cast<std::size_t>(other)] = standing_leg(r);
    p.arm[static_cast<std::size_t>(other)] = {r.uniform(15, 50), r.uniform(-10, 15), r.uniform(30, 90), r.uniform(-10, 20)};
    p.arm[static_cast<std::size_t>(raised)] = {r.uniform(-35, -10), r.uniform(-10, 15), r.uniform(10, 50), r.uniform(-10, 10)};
    return p;
}

Pose walking_left(Random& r, const Body&) { return walking(r, kLeft); }
Pose walking_right(Random& r, const Body&) { return walking(r, kRight); }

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
Pose standing_with_arms(Random& r, const ArmRange& arms, double max_abduction = 6) {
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
          {"waving", 25, waving},
          {"t_pose", 20, t_pose},
          {"sitting_on_a_chair", 25, sitting_on_a_chair},
          {"turned_sideways", 20, turned_sideways},
          {"reaching_forward", 20, reaching_forward},
          {"sitting_on_the_floor", 20, sitting_on_the_floor, Framing::on_the_floor}}},
        {"no_equipment", "squat_down", {{"squat_down", 200, squat_down}}},
        {"no_equipment", "squat_up", {{"squat_up", 150, squat_up}}},
        {"no_equipment", "walking_left", {{"walking_left", 200, walking_left}}},
        {"no_equipment", "walking_right", {{"walking_right", 200, walking_right}}},
        // Standing with the arms hanging is the bottom of a curl: it is left to bicep_curl_down.
        {"equipment", "idle",
         {{"hands_on_hips", 25, hands_on_hips},
          {"arms_overhead", 25, arms_overhead},
          {"waving", 30, waving},
          {"t_pose", 20, t_pose},
          {"sitting_on_a_chair", 30, sitting_on_a_chair},
          {"turned_sideways", 25, turned_sideways},
          {"reaching_forward", 25, reaching_forward},
          {"sitting_on_the_floor", 20, sitting_on_the_floor, Framing::on_the_floor}}},
        {"equipment", "bicep_curl_down", {{"bicep_curl_down", 150, curl_down}}},
        {"equipment", "bicep_curl_up", {{"bicep_curl_up", 150, curl_up}}},
    };
    return classes;
}

const std::vector<Probe>& probes() {
    static const std::vector<Probe> list{
        {"equipment", "standing with the arms hanging", {"standing", 100, standing}},
    };
    return list;
}

}  // namespace velquin::pose_samples
