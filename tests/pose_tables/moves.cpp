#include "pose_tables/moves.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velquin::people {

namespace {

// 0 to 1 and back to 0 at the ends, smoothly.
double ease(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

// A person at ease: feet under the hips, arms hanging, head free.
Stance at_ease(Dice& d) {
    Stance s;
    s.trunk_forward = d.between(-3, 5);
    s.head_down = d.between(-8, 12);
    s.head_turn = d.between(-12, 12);
    s.yaw = d.between(-12, 12);
    for (auto& leg : s.leg) leg = {d.between(-3, 4), d.between(0, 5), d.between(0, 12), d.between(0, 6)};
    for (auto& arm : s.arm) arm = {d.between(-6, 10), d.between(0, 8), d.between(-10, 25), d.between(5, 25)};
    return s;
}

// Arms of one hold, on both sides, for a trunk leaning `lean` degrees and a squat `depth`
// (0 standing, 1 at the bottom).
struct ArmsOfHold {
    Hold hold;
    std::array<Arm, 2> base;
    double level;  // forward arms: degrees above or below level
};

ArmsOfHold draw_hold(Dice& d, Hold hold) {
    ArmsOfHold a{hold, {}, d.between(-15, 8)};
    for (auto& arm : a.base) {
        switch (hold) {
            case Hold::forward:
            case Hold::forward_rising:
                arm = {0.0, d.between(-8, 12), d.between(-10, 10), d.between(0, 25)};
                break;
            case Hold::clasped:
                arm = {d.between(15, 45), d.between(-10, 5), d.between(70, 95), d.between(95, 135)};
                break;
            case Hold::hanging:
                arm = {0.0, d.between(0, 10), d.between(-10, 25), d.between(5, 30)};
                break;
            case Hold::hips:
                arm = {d.between(-15, 0), d.between(35, 50), d.between(75, 100), d.between(80, 105)};
                break;
            case Hold::crossed:
                arm = {d.between(30, 50), d.between(-12, 0), d.between(80, 100), d.between(115, 135)};
                break;
            case Hold::behind_head:
                arm = {d.between(-10, 10), d.between(115, 145), d.between(-150, -120), d.between(135, 155)};
                break;
        }
    }
    return a;
}

void hold_arms(Stance& s, const ArmsOfHold& a, double depth) {
    for (std::size_t i = 0; i < 2; ++i) {
        Arm arm = a.base[i];
        if (a.hold == Hold::forward) arm.forward = 90.0 + a.level + s.trunk_forward;
        if (a.hold == Hold::forward_rising) arm.forward = (85.0 + a.level) * ease(depth) + s.trunk_forward;
        if (a.hold == Hold::hanging) arm.forward = s.trunk_forward * 0.9 + arm.forward;
        s.arm[i] = arm;
    }
}

// Feet planted about a shoulder width apart, the toes turned out; how far a squat of this form
// lowers and moves back the hips.
struct SquatForm {
    double width, knee, shin, lean, lateral;
    std::array<double, 2> toe_out;
};

SquatForm draw_squat(Dice& d, const Measures& m, Depth depth) {
    SquatForm f;
    f.width = m.shoulder_half * d.between(0.8, 1.45);
    f.toe_out = {d.between(5, 40), d.between(5, 40)};
    f.knee = depth == Depth::half ? d.between(55, 85) : d.between(100, 135);
    f.shin = std::clamp(8.0 + 0.22 * f.knee + d.between(-8, 8), 5.0, 42.0);
    f.lean = std::clamp(0.45 * (f.knee - f.shin) + d.between(-12, 10), 5.0, 60.0);
    f.lateral = f.width - m.hip_half;
    return f;
}

// The squat `q` of the way down (0 standing); `deep` scales this repetition's bottom.
Stance squat_at(const Measures& m, const SquatForm& f, Stance s, double q) {
    const double knee = f.knee * q, shin = f.shin * q;
    const double planar = m.shin * std::cos(rad(shin)) + m.thigh * std::cos(rad(knee - shin));
    const double forward = m.shin * std::sin(rad(shin)) - m.thigh * std::sin(rad(knee - shin));
    const double leg = m.thigh + m.shin;
    const double upright = std::sqrt(std::max(0.0, 1.0 - (f.lateral / leg) * (f.lateral / leg)));
    s.pelvis = {0.0, m.ankle + 0.995 * planar * upright - m.hip_height, forward};
    for (std::size_t i = 0; i < 2; ++i) {
        s.foot[i] = V{i == 0 ? f.width : -f.width, 0.0, 0.0};
        s.toe_out[i] = f.toe_out[i];
    }
    s.trunk_forward = s.trunk_forward + f.lean * ease(q);
    return s;
}

// Repetitions of `down` seconds down, `bottom` held, `up` seconds up and `top` paused: the
// fraction of the way down at time t, and this repetition's scale of depth.
struct Reps {
    struct Rep {
        double start, down, bottom, up, top, scale;
    };
    std::vector<Rep> reps;
    double rest_before = 0.0, end = 0.0;

    double at(double t) const {
        for (const Rep& r : reps) {
            const double u = t - r.start;
            if (u < 0) return 0.0;
            if (u < r.down) return r.scale * ease(u / r.down);
            if (u < r.down + r.bottom) return r.scale;
            if (u < r.down + r.bottom + r.up) return r.scale * (1.0 - ease((u - r.down - r.bottom) / r.up));
        }
        return 0.0;
    }
};

Reps draw_reps(Dice& d, int count, double rest, std::array<double, 2> down, std::array<double, 2> bottom,
               std::array<double, 2> up, std::array<double, 2> top, std::array<double, 2> scale) {
    Reps r;
    r.rest_before = rest;
    double t = rest;
    for (int i = 0; i < count; ++i) {
        Reps::Rep rep{t, d.between(down[0], down[1]), d.between(bottom[0], bottom[1]), d.between(up[0], up[1]),
                      d.between(top[0], top[1]), d.between(scale[0], scale[1])};
        r.reps.push_back(rep);
        t += rep.down + rep.bottom + rep.up + rep.top;
    }
    r.end = t;
    return r;
}

Scene person_before_camera(Dice& d, Placement placement = Placement::any) {
    Scene scene;
    scene.measures = measure(d, draw_build(d));
    scene.camera = place_camera(d, scene.measures, placement);
    return scene;
}

// Seated on a chair: the hip joints `seat` above the floor, the feet on it.
void sit(Stance& s, const Measures& m, Dice& d) {
    const double seat = d.between(0.42, 0.52) + 0.09;
    s.seat = seat;
    for (auto& leg : s.leg) {
        leg.forward = d.between(72, 98);
        leg.out = d.between(0, 12);
        leg.twist = d.between(0, 20);
        // The knee bent so the foot comes down to the floor, under the knee or before it.
        const double knee_height = seat - m.thigh * std::cos(rad(leg.forward));
        const double reach = std::clamp((knee_height - m.ankle * 0.5) / m.shin, -1.0, 1.0);
        const double from_down = deg(std::acos(reach));
        leg.knee = leg.forward + (d.chance(0.6) ? from_down : -from_down) * d.between(0.8, 1.0);
    }
}

}  // namespace

Scene squat_set(Dice& d, Hold hold, Depth depth, Placement placement, double turned) {
    Scene scene = person_before_camera(d, placement);
    const Measures m = scene.measures;
    const SquatForm form = draw_squat(d, m, depth);
    const ArmsOfHold arms = draw_hold(d, hold);
    Stance base = at_ease(d);
    base.yaw = turned != 0.0 ? turned : base.yaw;
    base.trunk_forward = d.between(-2, 6);
    const Reps reps = draw_reps(d, 5, d.between(0.8, 1.6), {0.7, 1.5}, {0.0, 0.6}, {0.6, 1.3}, {0.3, 1.4}, {0.88, 1.05});
    const auto sway = std::make_shared<Sway>(d, 0.6);
    scene.seconds = reps.end + d.between(1.0, 1.6);
    scene.stance = [=](double t) {
        const double q = reps.at(t);
        Stance s = squat_at(m, form, base, q);
        hold_arms(s, arms, q);
        return sway->at(s, t);
    };
    scene.states.push_back("squat_up");
    for (const auto& rep : reps.reps) {
        scene.states.push_back("squat_down");
        scene.states.push_back("squat_up");
        scene.tops.emplace_back(rep.start + rep.down + 0.5 * rep.bottom, "squat_down");
    }
    return scene;
}

Scene march(Dice& d, Lift lift, bool swinging, double seconds) {
    Scene scene = person_before_camera(d);
    Stance base = at_ease(d);
    base.trunk_forward = d.between(-4, 6);
    const double cadence = d.between(1.5, 2.2);  // steps a second
    const double lifted = d.between(0.55, 0.8);  // of each step, the foot off the floor
    const double rest = d.between(0.6, 1.2);
    const int steps = static_cast<int>(seconds * cadence);
    std::vector<double> peaks, kicks;
    for (int i = 0; i < steps; ++i) {
        switch (lift) {
            case Lift::high: peaks.push_back(d.between(60, 85)); break;
            case Lift::medium: peaks.push_back(d.between(35, 55)); break;
            case Lift::low: peaks.push_back(d.between(20, 30)); break;
        }
        // The lower the thigh, the further the heel swings back to leave the floor.
        kicks.push_back(lift == Lift::low ? d.between(25, 55) : lift == Lift::medium ? d.between(10, 40) : d.between(-5, 25));
    }
    const int first = d.chance(0.5) ? 0 : 1;
    const double swing = swinging ? d.between(15, 40) : 0.0;
    const double elbow = swinging ? d.between(20, 90) : d.between(5, 25);
    const auto sway = std::make_shared<Sway>(d, 0.5);
    scene.seconds = rest + steps / cadence + d.between(1.2, 1.8);
    scene.marching = {rest + 0.5 * lifted / cadence, rest + steps / cadence};
    // The person's own left knee raised is walking_left.
    for (int k = 0; k < steps; ++k)
        scene.tops.emplace_back(rest + (k + 0.5 * lifted) / cadence, (first + k) % 2 == 0 ? "walking_left" : "walking_right");
    scene.stance = [=](double t) {
        Stance s = base;
        const double step_time = (t - rest) * cadence;
        const int k = static_cast<int>(std::floor(step_time));
        double arm_phase = 0.0;
        if (step_time >= 0 && k < steps) {
            const std::size_t up = static_cast<std::size_t>((first + k) % 2);
            const double u = (step_time - k) / lifted;
            if (u < 1.0) {
                const double rise = std::pow(std::sin(kPi * u), 1.2);
                s.leg[up].forward = peaks[static_cast<std::size_t>(k)] * rise;
                s.leg[up].knee = (peaks[static_cast<std::size_t>(k)] + kicks[static_cast<std::size_t>(k)]) * rise;
            }
            // Lifting the left knee swings the right arm forwards.
            arm_phase = std::sin(kPi * step_time) * (first == 0 ? 1.0 : -1.0);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const double way = i == 0 ? -1.0 : 1.0;
            s.arm[i].forward = base.arm[i].forward + way * swing * arm_phase;
            s.arm[i].elbow = elbow + (swinging ? 15.0 * std::max(0.0, way * arm_phase) : 0.0);
        }
        return sway->at(s, t);
    };
    return scene;
}

Scene curl_set(Dice& d, Curl curl) {
    Scene scene = person_before_camera(d);
    Stance base = at_ease(d);
    base.trunk_forward = d.between(-4, 4);
    for (auto& arm : base.arm) arm = {d.between(-4, 6), d.between(0, 8), d.between(-10, 10), d.between(5, 18)};
    const std::array<double, 2> top{d.between(115, 150), d.between(115, 150)};
    const std::array<double, 2> raise{d.between(0, 20), d.between(0, 20)};
    const int side = d.chance(0.5) ? 0 : 1;
    const Reps reps = draw_reps(d, 5, d.between(1.0, 1.8), {0.6, 1.3}, {0.0, 0.4}, {0.8, 1.6}, {0.2, 1.0}, {0.9, 1.0});
    const auto sway = std::make_shared<Sway>(d, 0.5);
    scene.seconds = reps.end + d.between(1.0, 1.5);
    scene.stance = [=](double t) {
        Stance s = base;
        const double q = reps.at(t);
        int rep = -1;
        for (std::size_t i = 0; i < reps.reps.size(); ++i)
            if (t >= reps.reps[i].start) rep = static_cast<int>(i);
        for (int i = 0; i < 2; ++i) {
            const bool moving = curl == Curl::both || (curl == Curl::one && i == side) ||
                                (curl == Curl::alternating && rep >= 0 && (rep + side) % 2 == i);
            if (!moving) continue;
            Arm& arm = s.arm[static_cast<std::size_t>(i)];
            arm.elbow = base.arm[static_cast<std::size_t>(i)].elbow + (top[static_cast<std::size_t>(i)] - arm.elbow) * q;
            arm.forward += raise[static_cast<std::size_t>(i)] * q;
        }
        return sway->at(s, t);
    };
    scene.states.push_back("bicep_curl_down");
    scene.tops.emplace_back(0.5 * reps.rest_before, "bicep_curl_down");
    for (const auto& rep : reps.reps) {
        scene.states.push_back("bicep_curl_up");
        scene.states.push_back("bicep_curl_down");
        scene.tops.emplace_back(rep.start + rep.down + 0.5 * rep.bottom, "bicep_curl_up");
    }
    return scene;
}

std::string name_of(Still pose) {
    switch (pose) {
        case Still::arms_crossed: return "standing, arms crossed";
        case Still::hands_behind_head: return "standing, hands behind the head";
        case Still::hands_on_hips: return "standing, hands on the hips";
        case Still::arms_hanging: return "standing, arms hanging";
        case Still::both_arms_out: return "standing, both arms out";
        case Still::sitting_leaning_forward: return "sitting on a chair, leaning forward";
        case Still::sitting_leaning_back: return "sitting on a chair, leaning back";
        case Still::sitting_camera_low: return "sitting on a chair, camera low";
        case Still::sitting_camera_high: return "sitting on a chair, camera high";
        case Still::bending_forward: return "bending forward, knees straight";
        case Still::bending_forward_knees_bent: return "bending forward, knees bent";
        case Still::lunge: return "a lunge";
        case Still::quad_stretch: return "a quad stretch";
        case Still::toe_touch: return "a toe touch";
        case Still::side_stretch: return "a side stretch";
        case Still::turned: return "turned 45 to 90 degrees";
        case Still::legs_cut_off: return "the legs cut off by the frame";
    }
    return "";
}

Scene still(Dice& d, Still pose, double seconds) {
    const Placement placement = pose == Still::sitting_camera_low    ? Placement::low
                                : pose == Still::sitting_camera_high ? Placement::high
                                                                     : Placement::any;
    Scene scene = person_before_camera(d, placement);
    const Measures& m = scene.measures;
    Stance s = at_ease(d);
    auto planted = [&](double width, double ahead_left, double ahead_right) {
        for (std::size_t i = 0; i < 2; ++i) {
            s.foot[i] = V{i == 0 ? width : -width, 0.0, i == 0 ? ahead_left : ahead_right};
            s.toe_out[i] = d.between(0, 30);
        }
    };
    switch (pose) {
        case Still::arms_crossed: hold_arms(s, draw_hold(d, Hold::crossed), 0); break;
        case Still::hands_behind_head: hold_arms(s, draw_hold(d, Hold::behind_head), 0); break;
        case Still::hands_on_hips: hold_arms(s, draw_hold(d, Hold::hips), 0); break;
        case Still::arms_hanging: break;
        case Still::both_arms_out:
            for (auto& arm : s.arm) arm = {d.between(-15, 20), d.between(70, 100), d.between(-20, 20), d.between(0, 20)};
            break;
        case Still::sitting_leaning_forward:
        case Still::sitting_leaning_back:
        case Still::sitting_camera_low:
        case Still::sitting_camera_high: {
            sit(s, m, d);
            s.trunk_forward = pose == Still::sitting_leaning_forward ? d.between(15, 45)
                              : pose == Still::sitting_leaning_back  ? d.between(-25, -5)
                                                                     : d.between(-10, 20);
            const double hands = d.between(0, 3);
            for (auto& arm : s.arm) {
                if (hands < 1.2)  // on the thighs
                    arm = {s.trunk_forward + d.between(25, 50), d.between(0, 15), d.between(0, 30), d.between(30, 80)};
                else if (hands < 2.0)  // hanging beside the chair
                    arm = {s.trunk_forward, d.between(5, 20), d.between(0, 20), d.between(0, 20)};
                else  // elbows on the knees, or arms folded
                    arm = {s.trunk_forward + d.between(40, 70), d.between(-10, 10), d.between(60, 90), d.between(90, 130)};
            }
            break;
        }
        case Still::bending_forward:
        case Still::bending_forward_knees_bent: {
            const bool bent = pose == Still::bending_forward_knees_bent;
            s.trunk_forward = bent ? d.between(45, 90) : d.between(50, 100);
            planted(m.hip_half * d.between(0.9, 1.6), 0.0, 0.0);
            // Hips back over the heels; bent knees lower them.
            const double drop = bent ? d.between(0.08, 0.25) * m.hip_height : d.between(0.0, 0.03) * m.hip_height;
            s.pelvis = {0.0, -drop - 0.01, -d.between(0.05, 0.15)};
            for (auto& arm : s.arm) arm = {s.trunk_forward + d.between(-15, 25), d.between(0, 15), d.between(-10, 20), d.between(0, 40)};
            break;
        }
        case Still::lunge: {
            const double stride = m.hip_height * d.between(0.55, 0.9);
            const std::size_t front = d.chance(0.5) ? 0 : 1;
            planted(m.hip_half * d.between(0.8, 1.4), front == 0 ? stride * 0.5 : -stride * 0.5,
                    front == 1 ? stride * 0.5 : -stride * 0.5);
            s.pelvis = {0.0, -d.between(0.12, 0.3) * m.hip_height, 0.0};
            s.trunk_forward = d.between(-5, 15);
            hold_arms(s, draw_hold(d, d.chance(0.5) ? Hold::hips : Hold::hanging), 0);
            break;
        }
        case Still::quad_stretch: {
            const std::size_t held = d.chance(0.5) ? 0 : 1;
            s.leg[held] = {d.between(-15, 10), d.between(0, 8), d.between(0, 10), d.between(125, 165)};
            // The same side's hand holds the ankle; the other arm out for balance, or on a wall.
            s.arm[held] = {d.between(-40, -15), d.between(5, 20), d.between(-20, 20), d.between(10, 40)};
            s.arm[1 - held] = d.chance(0.5) ? Arm{d.between(-10, 30), d.between(30, 80), 0.0, d.between(0, 20)}
                                            : Arm{d.between(60, 95), d.between(0, 30), 0.0, d.between(0, 30)};
            s.trunk_forward = d.between(0, 15);
            break;
        }
        case Still::toe_touch: {
            s.trunk_forward = d.between(85, 120);
            planted(m.hip_half * d.between(0.8, 1.5), 0.0, 0.0);
            s.pelvis = {0.0, -d.between(0.0, 0.05) * m.hip_height, -d.between(0.1, 0.2)};
            for (auto& arm : s.arm) arm = {s.trunk_forward + d.between(-10, 15), d.between(0, 10), 0.0, d.between(0, 15)};
            break;
        }
        case Still::side_stretch: {
            const std::size_t up = d.chance(0.5) ? 0 : 1;
            // Bending away from the raised arm.
            s.trunk_side = (up == 0 ? -1.0 : 1.0) * d.between(15, 40);
            s.arm[up] = {d.between(-10, 20), d.between(140, 180), d.between(-20, 20), d.between(0, 40)};
            s.arm[1 - up] = d.chance(0.5) ? draw_hold(d, Hold::hips).base[1 - up]
                                          : Arm{d.between(-5, 10), d.between(0, 20), 0.0, d.between(0, 20)};
            planted(m.hip_half * d.between(1.0, 1.8), 0.0, 0.0);
            s.pelvis = {0.0, -0.01 * m.hip_height, 0.0};
            break;
        }
        case Still::turned:
            s.yaw = d.side() * d.between(45, 90);
            if (d.chance(0.5)) hold_arms(s, draw_hold(d, d.chance(0.5) ? Hold::hips : Hold::crossed), 0);
            break;
        case Still::legs_cut_off: {
            // The camera too near or aimed too high: the frame ends at the knees or the shins.
            scene.camera = place_camera(d, m, Placement::near);
            const double above = d.between(0.1, 0.5) * m.hip_height;
            const auto ankle = on_frame(scene.camera, {0, m.ankle, 0});
            const auto cut = on_frame(scene.camera, {0, above, 0});
            if (ankle && cut) scene.camera.pitch -= (deg(std::atan2(kHeight - (*cut)[1], scene.camera.focal)));
            if (d.chance(0.4)) hold_arms(s, draw_hold(d, Hold::crossed), 0);
            break;
        }
    }
    const auto sway = std::make_shared<Sway>(d, 0.7);
    scene.seconds = seconds;
    scene.stance = [=](double t) { return sway->at(s, t); };
    return scene;
}

Scene arm_to_target(Dice& d, const std::string& wrist, std::array<double, 2> target, double seconds) {
    Scene scene = person_before_camera(d);
    Stance s = at_ease(d);
    // The person's own left wrist is the one the target calls the left wrist.
    const std::size_t side = wrist == "left_wrist_extremity" ? 0 : 1;
    const std::size_t point = side == 0 ? 15 : 16;
    double best = 1e18;
    Arm chosen = s.arm[side];
    auto search = [&](double f0, double f1, double o0, double o1, double step) {
        for (double forward = f0; forward <= f1; forward += step)
            for (double out = o0; out <= o1; out += step) {
                Stance trial = s;
                trial.arm[side] = {forward, out, 0.0, 5.0};
                const auto seen = on_frame(scene.camera, pose_points(scene.measures, trial)[point]);
                if (!seen) continue;
                const double miss = std::hypot((*seen)[0] - target[0], (*seen)[1] - target[1]);
                if (miss < best) {
                    best = miss;
                    chosen = trial.arm[side];
                }
            }
    };
    // Coarsely, then finely around the best.
    search(-40, 180, -20, 175, 10);
    search(chosen.forward - 8, chosen.forward + 8, chosen.out - 8, chosen.out + 8, 2);
    chosen.elbow = d.between(0, 15);
    s.arm[side] = chosen;
    const auto sway = std::make_shared<Sway>(d, 0.5);
    scene.seconds = seconds;
    scene.stance = [=](double t) { return sway->at(s, t); };
    return scene;
}

std::vector<PoseResult> film(const Scene& scene, Dice& d, double from, double to) {
    Tracker tracker(d, scene.measures);
    std::vector<PoseResult> frames;
    const int first = static_cast<int>(std::lround(from * 30.0));
    const int last = static_cast<int>(std::lround((to < 0 ? scene.seconds : to) * 30.0));
    for (int f = std::max(0, first); f < last; ++f)
        frames.push_back(tracker.see(pose_points(scene.measures, scene.stance(f / 30.0), tracker.habits()), scene.camera));
    return frames;
}

}  // namespace velquin::people
