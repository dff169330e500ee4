/*
 * Builds acted scenes of one person before a camera, as functions from time to body posture, and
 * films them into tracked frames at 30 a second. A scene starts with a drawn body and a camera
 * placed for it; each kind of movement then throws its remaining dice and stores a stance function
 * that plays from those fixed draws. Squats and curls are timed by repetitions, marching by a step
 * count, and most everyday scenes by a script of stances blended one into the next. Exercises also
 * record the states and the moments at which each class shows best. Filming comes last, since it
 * calls the stance function for each frame.
 */
#include "pose_tables/moves.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velquin::people {

namespace {

// 0 to 1 and back to 0 at the ends, smoothly.
double ease(double u) {
    // The clamp lets callers pass times outside the movement: before it the result stays 0 and
    // after it stays 1. In between the slope is zero at both ends, so a movement starts and stops
    // softly; u = 0.25 gives 0.0625 * 2.5 = 0.156.
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

// A person at ease: feet under the hips, arms hanging, head free.
Stance at_ease(Dice& d) {
    // The starting point of nearly every stance here: callers overwrite only what their movement
    // changes. Limbs are listed as forward, out, twist and then elbow or knee, in degrees, with
    // index 0 the person's left. The braces draw from left to right, so reordering values changes
    // the scenes a given run of dice produces.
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
    // Decides which of the forward angles in base are final and which hold_arms works out again
    // for each moment.
    Hold hold;
    // Drawn separately for the left and right arm, so a hold is never perfectly symmetrical.
    std::array<Arm, 2> base;
    double level;  // forward arms: degrees above or below level
};

// Draws what stays fixed through the scene; hold_arms adds what depends on the moment. The level
// is drawn for every hold, used or not, so each hold takes the same number of throws. A forward
// angle of 0.0 is a placeholder which hold_arms replaces, or, for hanging arms, adds to the lean.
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

// Call this after the trunk's lean is set, because arm angles are counted from the trunk and the
// lean is added to keep the arms' direction in the room. With level -5 and a lean of 30, forward
// arms get 90 - 5 + 30 = 115. Rising arms come up with the squat: level 5 at depth 0.5 gives 90 *
// 0.5 = 45 plus the lean. Clasped, hips, crossed and behind_head ignore both lean and depth.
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
    // The width is from the middle to one foot, so the feet stand twice that apart. Knee, shin and
    // lean are the degrees reached at the bottom: the bend of the knee, the shin's tilt forwards
    // and the lean added to the trunk. Lateral is how far each foot stands outside its hip joint,
    // in the unit of the body's lengths.
    double width, knee, shin, lean, lateral;
    std::array<double, 2> toe_out;
};

// The angles depend on each other, so the knee is drawn first, then the shin from the knee, then
// the lean from both. A knee of 120 with both variations at 0 gives a shin of 8 + 26.4 = 34.4 and
// a lean of 0.45 * 85.6 = 38.5 degrees. The clamps keep extreme draws within 5 to 42 and 5 to 60.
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
    // Both angles grow in proportion to q, which already carries the repetition's scale and so may
    // reach 1.05, a little deeper than the form's bottom.
    const double knee = f.knee * q, shin = f.shin * q;
    // The leg seen from the side: the shin tilts forwards by its angle and the thigh backwards by
    // what is left of the knee's bend. Planar is the height of the hip above the ankle, and
    // forward is where the hip lies before or, when negative, behind it. At q = 0 they are the
    // full leg length and 0.
    const double planar = m.shin * std::cos(rad(shin)) + m.thigh * std::cos(rad(knee - shin));
    const double forward = m.shin * std::sin(rad(shin)) - m.thigh * std::sin(rad(knee - shin));
    const double leg = m.thigh + m.shin;
    // Feet wider than the hips slant the leg sideways, which costs height; this is the cosine of
    // that slant. The max keeps the square root defined should the feet be drawn further out than
    // the leg is long.
    const double upright = std::sqrt(std::max(0.0, 1.0 - (f.lateral / leg) * (f.lateral / leg)));
    // The pelvis is given as an offset from its standing place, hence the subtraction of the hip
    // height. The factor 0.995 keeps the leg slightly short of full stretch even when standing.
    s.pelvis = {0.0, m.ankle + 0.995 * planar * upright - m.hip_height, forward};
    for (std::size_t i = 0; i < 2; ++i) {
        // The feet do not depend on q: they stay where they are while the pelvis moves, which is
        // what makes the squat planted.
        s.foot[i] = V{i == 0 ? f.width : -f.width, 0.0, 0.0};
        s.toe_out[i] = f.toe_out[i];
    }
    // The lean is added to the one the stance came with, and ease clamps q, so a repetition deeper
    // than 1 bends the knees further but not the trunk.
    s.trunk_forward = s.trunk_forward + f.lean * ease(q);
    return s;
}

// Repetitions of `down` seconds down, `bottom` held, `up` seconds up and `top` paused: the
// fraction of the way down at time t, and this repetition's scale of depth.
struct Reps {
    // Start is in seconds from the beginning of the scene, the next four are durations, and scale
    // multiplies the depth of this repetition alone.
    struct Rep {
        double start, down, bottom, up, top, scale;
    };
    std::vector<Rep> reps;
    // End includes the pause after the last repetition, so a scene that lasts at least this long
    // shows them all.
    double rest_before = 0.0, end = 0.0;

    // Takes the first repetition that t falls into, so they must be in time order. A t in the
    // pause passes every test of its own repetition and then meets the next one's start, or the
    // end of the loop; both give 0. With start 1, down 1, bottom 0.5, up 1 and scale 0.9, t = 2.2
    // gives 0.9 and t = 3 gives 0.9 * (1 - 0.5) = 0.45. A phase of zero length is skipped before
    // its division.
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

// Each repetition starts where the previous pause ended: after a rest of 1.0 s, phases of 1.0,
// 0.3, 0.9 and 0.8 put the second start at 4.0. Every pair is the lower and upper limit of a draw
// made anew for each repetition.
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

// The body is drawn before the camera because the camera is placed to suit its measures. The scene
// has no movement yet: the caller must still give it a stance function and a length.
Scene person_before_camera(Dice& d, Family family, Placement placement = Placement::any) {
    Scene scene;
    scene.family = family;
    scene.measures = measure(d, draw_build(d, family));
    scene.camera = place_camera(d, scene.measures, family, placement);
    return scene;
}

// Seated on a chair: the hip joints `seat` above the floor, the feet on it.
void sit(Stance& s, const Measures& m, Dice& d) {
    // The hip joint lies 9 cm above the drawn chair height, so it ends up 0.51 to 0.61 above the
    // floor.
    const double seat = d.between(0.42, 0.52) + 0.09;
    s.seat = seat;
    for (auto& leg : s.leg) {
        leg.forward = d.between(72, 98);
        leg.out = d.between(0, 12);
        leg.twist = d.between(0, 20);
        // The knee bent so the foot comes down to the floor, under the knee or before it.
        const double knee_height = seat - m.thigh * std::cos(rad(leg.forward));
        // The cosine of the shin's angle from straight down that brings the foot to the floor. A
        // knee higher than the shin is long gives more than 1, where acos is undefined; the clamp
        // then leaves the shin vertical.
        const double reach = std::clamp((knee_height - m.ankle * 0.5) / m.shin, -1.0, 1.0);
        const double from_down = deg(std::acos(reach));
        const double under = d.chance(0.6) ? from_down : -from_down;
        // A knee bent as much as the thigh is raised leaves the shin vertical; more puts the foot
        // back under the knee, less puts it in front. With the seat at 0.55, thigh and shin 0.42,
        // ankle 0.08 and the thigh at 72 degrees, the shin is about 25 off vertical, so the knee
        // is about 97 or 47 before the last factor eases it.
        leg.knee = leg.forward + under * d.between(0.8, 1.0);
    }
}

}  // namespace

// Draws one form, one hold and five timed repetitions, then combines them for each moment. A
// turned of 0 does not mean square to the camera: it keeps the small yaw drawn at ease, while any
// other value replaces it.
Scene squat_set(Dice& d, Family family, Hold hold, Depth depth, Placement placement, double turned) {
    Scene scene = person_before_camera(d, family, placement);
    const Measures m = scene.measures;
    const SquatForm form = draw_squat(d, m, depth);
    const ArmsOfHold arms = draw_hold(d, hold);
    Stance base = at_ease(d);
    base.yaw = turned != 0.0 ? turned : base.yaw;
    base.trunk_forward = d.between(-2, 6);
    const Reps reps = draw_reps(d, 5, d.between(0.8, 1.6), {0.7, 1.5}, {0.0, 0.6}, {0.6, 1.3}, {0.3, 1.4}, {0.88, 1.05});
    // Copies of the stance function share this one sway, so a copied scene moves just as its
    // original does.
    const auto sway = std::make_shared<Sway>(d, 0.6);
    scene.seconds = reps.end + d.between(1.0, 1.6);
    // Everything is captured by value, since the function is called long after these locals are
    // gone. All dice are thrown before this point. The arms come after the squat because they
    // follow its lean, and the sway goes on top of both.
    scene.stance = [=](double t) {
        const double q = reps.at(t);
        Stance s = squat_at(m, form, base, q);
        hold_arms(s, arms, q);
        return sway->at(s, t);
    };
    // The order in which the classes should be seen: standing, then down and up for each of the
    // five repetitions, eleven entries in all. Each top lies in the middle of the hold at the
    // bottom: start 1.0, down 1.2 and bottom 0.4 give 2.4 s.
    scene.states.push_back("squat_up");
    for (const auto& rep : reps.reps) {
        scene.states.push_back("squat_down");
        scene.states.push_back("squat_up");
        scene.tops.emplace_back(rep.start + rep.down + 0.5 * rep.bottom, "squat_down");
    }
    return scene;
}

// Peaks, kicks and the starting foot are drawn for all steps beforehand, so the stance at any t
// can be worked out without replaying the steps before it.
Scene march(Dice& d, Family family, Lift lift, bool swinging, double seconds) {
    Scene scene = person_before_camera(d, family);
    Stance base = at_ease(d);
    base.trunk_forward = d.between(-4, 6);
    const double cadence = d.between(1.5, 2.2);  // steps a second
    const double lifted = d.between(0.55, 0.8);  // of each step, the foot off the floor
    const double rest = d.between(0.6, 1.2);
    // The fraction is dropped, so only whole steps are taken: 8 s at a cadence of 1.9 gives 15.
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
    // From the top of the first step to the end of the last. The top falls halfway through the
    // lifted share: with rest 1, cadence 2 and lifted 0.6 the first knee is highest at 1.15 s, and
    // the later ones follow every 0.5 s.
    scene.marching = {rest + 0.5 * lifted / cadence, rest + steps / cadence};
    // The person's own left knee raised is walking_left.
    for (int k = 0; k < steps; ++k)
        scene.tops.emplace_back(rest + (k + 0.5 * lifted) / cadence, (first + k) % 2 == 0 ? "walking_left" : "walking_right");
    scene.stance = [=](double t) {
        Stance s = base;
        const double step_time = (t - rest) * cadence;
        const int k = static_cast<int>(std::floor(step_time));
        double arm_phase = 0.0;
        // Before the first step and after the last the person just stands. The test also keeps k
        // within peaks and kicks.
        if (step_time >= 0 && k < steps) {
            const std::size_t up = static_cast<std::size_t>((first + k) % 2);
            const double u = (step_time - k) / lifted;
            // The foot is in the air for the first part of its step only; for the rest both legs
            // are back in the base stance.
            if (u < 1.0) {
                const double rise = std::pow(std::sin(kPi * u), 1.2);
                s.leg[up].forward = peaks[static_cast<std::size_t>(k)] * rise;
                // The knee bends by the thigh's angle plus the kick. With no kick the shin would
                // hang straight down; a peak of 70 and a kick of 10 leave it 10 degrees backwards
                // at the top.
                s.leg[up].knee = (peaks[static_cast<std::size_t>(k)] + kicks[static_cast<std::size_t>(k)]) * rise;
            }
            // Lifting the left knee swings the right arm forwards.
            arm_phase = std::sin(kPi * step_time) * (first == 0 ? 1.0 : -1.0);
        }
        // The phase is positive while the left leg is up, whichever foot began, so the left arm
        // takes the minus sign. It is a sine over two steps and is zero at whole steps, so the
        // arms come to rest without a jump. The extra 15 degrees of elbow go only to the arm in
        // front.
        for (std::size_t i = 0; i < 2; ++i) {
            const double way = i == 0 ? -1.0 : 1.0;
            s.arm[i].forward = base.arm[i].forward + way * swing * arm_phase;
            s.arm[i].elbow = elbow + (swinging ? 15.0 * std::max(0.0, way * arm_phase) : 0.0);
        }
        return sway->at(s, t);
    };
    return scene;
}

// Each arm has its own top and its own raise of the upper arm. In the borrowed repetition timing,
// down is the forearm coming up and bottom is the hold at the top of the curl.
Scene curl_set(Dice& d, Family family, Curl curl) {
    Scene scene = person_before_camera(d, family);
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
        // The last repetition that has started, or -1 during the first rest. It still names the
        // old repetition in the pause after it, which does no harm because q is 0 there.
        int rep = -1;
        for (std::size_t i = 0; i < reps.reps.size(); ++i)
            if (t >= reps.reps[i].start) rep = static_cast<int>(i);
        for (int i = 0; i < 2; ++i) {
            // Alternating arms swap with each repetition: with side 1, repetition 0 moves the
            // right arm (index 1) and repetition 1 the left.
            const bool moving = curl == Curl::both || (curl == Curl::one && i == side) ||
                                (curl == Curl::alternating && rep >= 0 && (rep + side) % 2 == i);
            if (!moving) continue;
            Arm& arm = s.arm[static_cast<std::size_t>(i)];
            // Goes from this arm's own resting elbow to its top: resting 10, top 130 and q 0.5
            // give 70. The base has to be set before the closure is made, since it is the resting
            // end of the curl.
            arm.elbow = base.arm[static_cast<std::size_t>(i)].elbow + (top[static_cast<std::size_t>(i)] - arm.elbow) * q;
            arm.forward += raise[static_cast<std::size_t>(i)] * q;
        }
        return sway->at(s, t);
    };
    // Unlike the squats, the resting position is a sample as well, taken in the middle of the
    // first rest; that makes six tops for five repetitions.
    scene.states.push_back("bicep_curl_down");
    scene.tops.emplace_back(0.5 * reps.rest_before, "bicep_curl_down");
    for (const auto& rep : reps.reps) {
        scene.states.push_back("bicep_curl_up");
        scene.states.push_back("bicep_curl_down");
        scene.tops.emplace_back(rep.start + rep.down + 0.5 * rep.bottom, "bicep_curl_up");
    }
    return scene;
}

namespace {

// --- the makings of everyday scenes

V turn_y(V v, double degrees) {
    // Turns about the vertical axis and leaves the height alone. Positive degrees swing forwards
    // (+z) towards the person's left (+x): a vector (0, 0, 1) turned by 90 becomes (1, 0, 0).
    const double c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

// Between two stances, u of the way from a to b.
Stance blend(const Stance& a, const Stance& b, double u) {
    // Plain straight-line mixing, also for angles: going from a yaw of 350 to 10 passes through
    // 180 instead of taking the short way.
    auto mix = [u](double x, double y) { return x + (y - x) * u; };
    auto mix_v = [&](V x, V y) { return V{mix(x.x, y.x), mix(x.y, y.y), mix(x.z, y.z)}; };
    // Whatever is not mixed below comes from the nearer stance and switches at the halfway point.
    // That includes a foot or seat which only one of the two has, so stances that should blend
    // smoothly need to agree on which feet are planted.
    Stance s = u < 0.5 ? a : b;
    s.trunk_forward = mix(a.trunk_forward, b.trunk_forward);
    s.trunk_side = mix(a.trunk_side, b.trunk_side);
    s.trunk_twist = mix(a.trunk_twist, b.trunk_twist);
    s.head_down = mix(a.head_down, b.head_down);
    s.head_turn = mix(a.head_turn, b.head_turn);
    for (std::size_t i = 0; i < 2; ++i) {
        s.arm[i] = {mix(a.arm[i].forward, b.arm[i].forward), mix(a.arm[i].out, b.arm[i].out),
                    mix(a.arm[i].twist, b.arm[i].twist), mix(a.arm[i].elbow, b.arm[i].elbow)};
        s.leg[i] = {mix(a.leg[i].forward, b.leg[i].forward), mix(a.leg[i].out, b.leg[i].out),
                    mix(a.leg[i].twist, b.leg[i].twist), mix(a.leg[i].knee, b.leg[i].knee)};
        if (a.foot[i] && b.foot[i]) s.foot[i] = mix_v(*a.foot[i], *b.foot[i]);
        s.toe_out[i] = mix(a.toe_out[i], b.toe_out[i]);
    }
    s.pelvis = mix_v(a.pelvis, b.pelvis);
    s.at = mix_v(a.at, b.at);
    s.yaw = mix(a.yaw, b.yaw);
    if (a.seat && b.seat) s.seat = mix(*a.seat, *b.seat);
    return s;
}

// A performance as stances reached one after the other, each in `move` seconds, then held for
// `hold`.
class Script {
public:
    // Keys join without gaps: the move starts when the previous hold ends. The first key has
    // nothing to come from, so its move would only be waiting time, and callers give it 0.
    void add(const Stance& s, double move, double hold) {
        keys_.push_back({s, end_, end_ + move, end_ + move + hold});
        end_ += move + hold;
    }
    // The same, moving and holding for times drawn from these ranges, in that order.
    void add(const Stance& s, Dice& d, std::array<double, 2> move, std::array<double, 2> hold) {
        // Drawn in a statement of its own because C++ does not fix the order in which function
        // arguments are evaluated, and the move must take its throw before the hold.
        const double moving = d.between(move[0], move[1]);
        add(s, moving, d.between(hold[0], hold[1]));
    }
    double end() const { return end_; }
    // Starts at the second key, since each move needs the stance before it; up to that key's start
    // the first stance is shown. Past the end the last stance is held for good. A move of 0 s
    // never reaches the division, because t cannot be both past the start and before an equal end.
    // At least one key must have been added.
    Stance at(double t) const {
        for (std::size_t k = 1; k < keys_.size(); ++k) {
            const Key& key = keys_[k];
            if (t < key.start) return keys_[k - 1].stance;
            if (t < key.reached) return blend(keys_[k - 1].stance, key.stance, ease((t - key.start) / (key.reached - key.start)));
            if (t < key.left) return key.stance;
        }
        return keys_.back().stance;
    }

private:
    // Times in seconds from the start of the script, with start <= reached <= left: the move runs
    // between the first two and the hold between the last two.
    struct Key {
        Stance stance;
        double start, reached, left;
    };
    std::vector<Key> keys_;
    double end_ = 0.0;
};

// The script is copied into the stance function, so the caller's may go out of scope. Its length
// need not match seconds: a longer one is cut off by the scene's end and a shorter one stays in
// its last stance.
Scene scripted(Scene scene, const Script& script, double seconds, double sway_amount, Dice& d) {
    const auto sway = std::make_shared<Sway>(d, sway_amount);
    scene.seconds = seconds;
    scene.stance = [script, sway](double t) { return sway->at(script.at(t), t); };
    return scene;
}

// A single key held throughout, so the sway is the only movement in the scene.
Scene held(Scene scene, const Stance& s, double seconds, Dice& d) {
    Script script;
    script.add(s, 0.0, seconds);
    return scripted(std::move(scene), script, seconds, 0.7, d);
}

// The ways of holding the arms while standing.
enum class Arms { hanging, crossed, hips, behind_head, both_out, one_out, overhead };

// Expects a stance already at ease, since hanging changes nothing and one_out leaves the other arm
// as it was. The holds can be used with depth 0 because these three take neither depth nor lean
// into account.
void arms_as(Dice& d, Stance& s, Arms arms) {
    switch (arms) {
        case Arms::hanging: break;
        case Arms::crossed: hold_arms(s, draw_hold(d, Hold::crossed), 0); break;
        case Arms::hips: hold_arms(s, draw_hold(d, Hold::hips), 0); break;
        case Arms::behind_head: hold_arms(s, draw_hold(d, Hold::behind_head), 0); break;
        case Arms::both_out:
            for (auto& arm : s.arm) arm = {d.between(-15, 20), d.between(70, 100), d.between(-20, 20), d.between(0, 20)};
            break;
        case Arms::one_out: {
            // Straight out in any direction: forwards, across, to the side, down or up.
            const std::size_t side = d.chance(0.5) ? 0 : 1;
            s.arm[side] = {d.between(-30, 170), d.between(-30, 110), d.between(-20, 20), d.between(0, 25)};
            break;
        }
        case Arms::overhead: {
            // Arms get overhead either through the front or through the side. One throw decides
            // for both arms, so they never go up by different ways.
            const bool forward = d.chance(0.5);
            for (auto& arm : s.arm)
                arm = forward ? Arm{d.between(150, 180), d.between(0, 25), d.between(-20, 20), d.between(0, 30)}
                              : Arm{d.between(-10, 15), d.between(145, 178), d.between(-20, 20), d.between(0, 30)};
            break;
        }
    }
}

Arms any_arms(Dice& d) {
    // The 7 below must equal the number of entries here; a new way of holding the arms has to be
    // added to this list and to arms_as.
    static constexpr Arms kWays[] = {Arms::hanging,  Arms::crossed, Arms::hips,    Arms::behind_head,
                                     Arms::both_out, Arms::one_out, Arms::overhead};
    return kWays[d.next() % 7];
}

Stance standing(Dice& d, Arms arms) {
    Stance s = at_ease(d);
    arms_as(d, s, arms);
    return s;
}

// A person before the camera, standing with the arms so for the whole scene.
Scene held_standing(Dice& d, Family family, Placement placement, Arms arms, double seconds) {
    Scene scene = person_before_camera(d, family, placement);
    const Stance s = standing(d, arms);
    return held(scene, s, seconds, d);
}

// The same person at another height: every length in proportion.
Measures of_stature(Measures m, double stature) {
    // The ratio has to be taken before the stature is overwritten. Going from 1.75 to 1.50 gives
    // 0.857, which turns a hip height of 0.92 into 0.79. A length left out of the list would keep
    // its old size and spoil the proportions.
    const double k = stature / m.stature;
    m.stature = stature;
    for (double* length : {&m.hip_height, &m.hip_half, &m.shoulder_rise, &m.shoulder_half, &m.ear_rise, &m.upper_arm,
                           &m.forearm, &m.hand, &m.thigh, &m.shin, &m.ankle, &m.heel, &m.toes, &m.shoulders_forward})
        *length *= k;
    return m;
}

// Both feet planted about hip width apart, toes turned out a little.
void plant_feet(Dice& d, const Measures& m, Stance& s, double width_factor = 1.2) {
    // The default factor of 1.2 cancels out, leaving 0.9 to 1.5 times half the hip width on each
    // side. A factor of 1.6 makes the stand a third wider: 0.12 becomes 0.16.
    const double width = m.hip_half * d.between(0.9, 1.5) * width_factor / 1.2;
    for (std::size_t i = 0; i < 2; ++i) {
        s.foot[i] = V{i == 0 ? width : -width, 0.0, d.between(-0.04, 0.04)};
        s.toe_out[i] = d.between(0, 25);
    }
    // An offset from standing height: the hips come down by 1 cm.
    s.pelvis = {0.0, -0.01, 0.0};
}

// Sitting on a chair with free legs, as people.cpp's seat puts them; arms on the thighs, beside
// the chair, or folded.
Stance seated(Dice& d, const Measures& m, double lean) {
    // The legs from sit replace those at ease, and the lean is set before the arms, whose forward
    // angles are counted from it. One throw from 0 to 3 chooses for both arms: on the thighs below
    // 1.2, beside the chair below 2.0, otherwise folded.
    Stance s = at_ease(d);
    sit(s, m, d);
    s.trunk_forward = lean;
    const double hands = d.between(0, 3);
    for (auto& arm : s.arm) {
        if (hands < 1.2)
            arm = {s.trunk_forward + d.between(25, 50), d.between(0, 15), d.between(0, 30), d.between(30, 80)};
        else if (hands < 2.0)
            arm = {s.trunk_forward, d.between(5, 20), d.between(0, 20), d.between(0, 20)};
        else
            arm = {s.trunk_forward + d.between(40, 70), d.between(-10, 10), d.between(60, 90), d.between(90, 130)};
    }
    return s;
}

// Rest, reach, hold, come back, rest, again and again until the scene ends: one arm of `base`
// going to `reached` (drawn anew each time) and back.
Script again_and_again(Dice& d, const Stance& base, const std::function<Stance(Dice&)>& reached, double seconds,
                       std::array<double, 2> hold) {
    // The script always ends at or after seconds, so the last cycle is often cut short by the end
    // of the scene. Each round adds at least 1.5 s to the hold, so the loop ends.
    Script script;
    script.add(base, 0.0, d.between(0.3, 1.5));
    while (script.end() < seconds) {
        // The stance is drawn before the times, because reached runs while the arguments are
        // prepared and the times are thrown inside add.
        script.add(reached(d), d, {0.5, 1.1}, hold);
        script.add(base, d, {0.5, 1.1}, {0.5, 2.5});
    }
    return script;
}

// A small fast movement on top of a held one (waving, scratching, typing): `amount` degrees of
// the elbow at `rate` a second while the arm is up.
Scene with_shake(Scene scene, std::size_t side, double amount, double rate, double up_from) {
    // The old function is copied first; the new one calls that copy, and shakes can therefore be
    // stacked, as typing does for its two arms.
    const auto inner = scene.stance;
    scene.stance = [inner, side, amount, rate, up_from](double t) {
        Stance s = inner(t);
        // The shake sets in while the arm is still on its way up, as soon as either angle passes
        // the threshold. An arm waving from 5 to 100 degrees out starts to shake at 50, a little
        // before halfway. A threshold far below any arm's angle, such as -90, keeps the shake on
        // all the time.
        if (s.arm[side].forward > up_from || s.arm[side].out > up_from) s.arm[side].elbow += amount * std::sin(2 * kPi * rate * t);
        return s;
    };
    return scene;
}

// --- walking through the room

// Walking with the legs free, `phase` in strides; the arms swing against the legs.
Stance gait(Stance s, double phase, double hip_swing, double knee_lift, double arm_swing) {
    // The second leg is half a stride behind the first, and each leg's swing is given to the
    // opposite arm. The knee bends most 0.15 of a stride after the thigh is furthest forward;
    // during the other half of its cycle the max leaves it at 5 degrees.
    for (std::size_t i = 0; i < 2; ++i) {
        const double p = phase + 0.5 * static_cast<double>(i);
        const double swing = std::sin(2 * kPi * p);
        s.leg[i].forward = hip_swing * swing;
        s.leg[i].knee = 5.0 + knee_lift * std::pow(std::max(0.0, std::sin(2 * kPi * (p - 0.15))), 2.0);
        s.arm[1 - i].forward = arm_swing * swing;
    }
    return s;
}

// Someone who walks across the room at `depth` (towards the camera from where the person
// stands), back and forth, out of the picture at each end; `camera` is the one the scene has.
std::function<Stance(double)> walker(Dice& d, const Camera& camera, double depth) {
    Stance base = at_ease(d);
    base.trunk_forward = d.between(0, 8);
    for (auto& arm : base.arm) arm.elbow = d.between(10, 40);
    const double speed = d.between(0.8, 1.5), cadence = d.between(1.6, 2.1);
    const double hip_swing = d.between(14, 25), knee_lift = d.between(40, 65), arm_swing = d.between(8, 25);
    const double lean = d.between(-20, 20);
    // Out of the picture at either end, whatever the lens.
    const double across = (kWidth / 2.0) / camera.focal * std::max(0.5, camera.position.z - depth) + 0.8;
    const double first = d.between(0.0, 1.0), pause = d.between(0.3, 1.5);
    const double way = d.side();
    // The camera is used only to work out the distance above and is not captured, so the path
    // remains valid once the scene is copied or gone.
    return [=](double t) {
        Stance s = base;
        const double crossing = 2 * across / speed;
        double u = t - first;
        double direction = way;
        // There are two crossings, the second the opposite way. With 2.5 m to each side, a speed
        // of 1.25, a first wait of 0.5 and a pause of 1.0, a crossing takes 4 s and the way back
        // starts at t = 5.5. Afterwards the clamp below keeps the walker out of the picture on the
        // side where they started.
        if (u > crossing + pause) {
            u -= crossing + pause;
            direction = -way;
        }
        const double x = std::clamp(u, 0.0, crossing) * speed - across;
        // Cadence counts steps and a stride is two of them, hence the halving. Outside a crossing
        // all swings are 0 and the walker stands still.
        s = gait(s, cadence * u / 2.0, u > 0 && u < crossing ? hip_swing : 0.0, u > 0 && u < crossing ? knee_lift : 0.0,
                 u > 0 && u < crossing ? arm_swing : 0.0);
        // Faces the way they walk, turned by up to 20 degrees towards or away from the camera;
        // lean is an angle of yaw here, not of the trunk.
        s.yaw = direction * 90.0 + lean;
        s.at = {direction * x, 0.0, depth};
        return s;
    };
}

// --- everyday movements

Scene shifting_weight(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Measures m = scene.measures;
    Stance base = standing(d, any_arms(d));
    plant_feet(d, m, base);
    Script script;
    script.add(base, 0.0, d.between(0.3, 1.5));
    std::size_t side = d.chance(0.5) ? 0 : 1;
    while (script.end() < seconds) {
        // One heel 3 to 6 cm up, the knee forward, the hips over the other foot.
        Stance s = base;
        // There is a foot to read only because plant_feet gave the base both; without that call
        // this would read an empty optional.
        V foot = *base.foot[side];
        foot.y = d.between(0.03, 0.06);
        foot.z -= d.between(0.0, 0.04);
        s.foot[side] = foot;
        // Hips and trunk go to the side of the standing foot: with the left heel up (side 0) both
        // move towards negative x, the person's right.
        const double away = side == 0 ? -1.0 : 1.0;
        s.pelvis.x = away * d.between(0.02, 0.05);
        s.trunk_side += away * d.between(0, 3);
        script.add(s, d, {0.4, 1.0}, {0.8, 3.0});
        // In the other cases the weight goes straight from one foot to the other, with both feet
        // moving during the same blend.
        if (d.chance(0.4)) script.add(base, d, {0.4, 1.0}, {0.3, 1.5});
        side = 1 - side;
    }
    return scripted(scene, script, seconds, 0.6, d);
}

Scene turning_round(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Measures m = scene.measures;
    Stance base = standing(d, d.chance(0.5) ? Arms::hanging : any_arms(d));
    const double width = m.hip_half * d.between(0.9, 1.4);
    const double way = d.side();
    const double total = way * (d.chance(0.6) ? 360.0 : 180.0);
    // The time drawn is for a full circle and is scaled to the turn: 4 s a circle makes a half
    // turn last 2 s.
    const double start = d.between(0.5, 2.5), duration = std::abs(total) / 360.0 * d.between(2.5, 5.0);
    const double back = d.chance(0.4) ? -total : 0.0;  // and, sometimes, back again
    const double step_angle = d.between(50, 90), lift = d.between(0.03, 0.1);
    // Relies on ease clamping: the second term stays 0 until a second after the turn is done, then
    // takes the whole turn back.
    auto yaw_at = [=](double t) {
        double y = base.yaw + total * ease((t - start) / duration);
        if (back != 0.0) y += back * ease((t - start - duration - 1.0) / duration);
        return y;
    };
    const auto sway = std::make_shared<Sway>(d, 0.5);
    scene.seconds = seconds;
    scene.stance = [=](double t) {
        Stance s = base;
        s.yaw = yaw_at(t);
        // Each foot stands where it was put in the room until the body has turned past it by
        // the step's angle; then it is lifted and put down square to the body again.
        for (std::size_t i = 0; i < 2; ++i) {
            const double turned = s.yaw - base.yaw;
            const double offset = (i == 0 ? 0.0 : 0.5) * step_angle;
            // Rounding down, not towards zero, is what makes turns in the negative direction work
            // with the same formula. With steps of 60 degrees the left foot stays at 0 until the
            // body has turned 42, then swings round to land at 60 as the body gets there. The
            // right foot is offset by half a step, so the two lifts, each the last 30 percent of a
            // step, never overlap.
            const double steps = std::floor((turned + offset) / step_angle);
            const double anchor = steps * step_angle - offset;
            const double into = (turned + offset) / step_angle - steps;  // 0 to 1 through a step
            double foot_yaw = anchor, up = 0.0;
            if (into > 0.7) {
                const double u = (into - 0.7) / 0.3;
                foot_yaw = anchor + step_angle * ease(u);
                up = lift * std::sin(kPi * u);
            }
            const V room = turn_y({i == 0 ? width : -width, 0.0, 0.0}, foot_yaw);
            // The foot's place is worked out in the room; turning it by the opposite of the body's
            // turn expresses it in the body's own axes, so a standing foot stays still in the room
            // while the body rotates above it.
            V foot = turn_y(room, -turned);
            foot.y = up;
            s.foot[i] = foot;
            s.toe_out[i] = 10.0;
        }
        s.pelvis = {0.0, -0.01, 0.0};
        return sway->at(s, t);
    };
    return scene;
}

Scene walking_across(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const double depth = d.between(-0.8, 0.6);
    // Takes the place of any standing posture: the walker's path is the whole movement, with no
    // sway added.
    scene.stance = walker(d, scene.camera, depth);
    scene.seconds = seconds;
    return scene;
}

Scene sitting_down_and_up(Dice& d, Family family, Placement placement, double seconds) {
    Scene scene = person_before_camera(d, family, placement);
    const Measures m = scene.measures;
    Stance stand = standing(d, d.chance(0.6) ? Arms::hanging : any_arms(d));
    plant_feet(d, m, stand);
    const double feet_ahead = d.between(0.0, 0.12);
    // Has to come before the seated stance is copied from this one, so that both have the same
    // feet and only the body moves between them.
    for (auto& foot : stand.foot) foot->z = feet_ahead;
    const double seat_hips = d.between(0.42, 0.52) + 0.09;
    Stance sat = stand;
    // Hips at 0.56 with a standing hip height of 0.92 give an offset of -0.36. Backwards they go
    // most of a thigh's length behind the feet.
    sat.pelvis = {0.0, seat_hips - m.hip_height, feet_ahead - m.thigh * d.between(0.85, 1.0)};
    sat.trunk_forward = d.between(-10, 20);
    for (auto& arm : sat.arm)
        arm = {sat.trunk_forward + d.between(25, 50), d.between(0, 15), d.between(0, 30), d.between(30, 80)};
    // A stance to pass through, roughly halfway, with the trunk leaning further than a plain blend
    // would give. It is held for 0 s, and one throw picks the same use of the arms for both sides.
    auto between_the_two = [&](double lean) {
        Stance s = blend(stand, sat, d.between(0.35, 0.65));
        s.trunk_forward = lean;
        const double r = d.between(0, 3);
        for (auto& arm : s.arm) {
            if (r < 1)  // forwards for balance
                arm = {lean + d.between(20, 70), d.between(0, 20), d.between(0, 20), d.between(0, 40)};
            else if (r < 2)  // reaching back for the chair
                arm = {lean - d.between(20, 45), d.between(5, 25), d.between(0, 20), d.between(0, 30)};
            else  // hanging
                arm = {lean * 0.9, d.between(0, 12), d.between(0, 20), d.between(5, 25)};
        }
        return s;
    };
    Script script;
    script.add(stand, 0.0, d.between(0.3, 2.0));
    script.add(between_the_two(d.between(25, 50)), d, {0.5, 0.9}, {0.0, 0.0});
    script.add(sat, d, {0.4, 0.8}, {2.0, 4.5});
    script.add(between_the_two(d.between(30, 55)), d, {0.5, 0.9}, {0.0, 0.0});
    // Holding the last stance for the full length of the scene guarantees that the script does not
    // run out before it.
    script.add(stand, d.between(0.4, 0.8), seconds);
    return scripted(scene, script, seconds, 0.5, d);
}

Scene drinking(Dice& d, Family family, bool sitting, double seconds) {
    // The desk is thrown for only when sitting; a standing drinker takes no dice here. It also
    // decides the camera's placement, so it must be known before the scene is made.
    const bool at_desk = sitting && d.chance(0.4);
    Scene scene = person_before_camera(d, family, at_desk ? Placement::desk : Placement::any);
    const Measures m = scene.measures;
    // The last value is limited to 0.95 and always stays 5 cm short of the camera's own distance.
    if (at_desk) scene.around.desk = Desk{d.between(0.7, 0.78), d.between(0.15, 0.35), std::min(0.95, scene.camera.position.z - 0.05)};
    const Stance base = sitting ? seated(d, m, d.between(-10, 20)) : standing(d, d.chance(0.6) ? Arms::hanging : Arms::hips);
    const std::size_t side = d.chance(0.5) ? 0 : 1;
    const Script script = again_and_again(
        d, base,
        [base, side](Dice& dd) {
            // Starts from the resting stance each time, so only the drinking arm and the head
            // move. The dice passed in are thrown anew for every sip, and the strongly bent elbow
            // brings the hand up to the face while the negative angle tips the head back.
            Stance s = base;
            s.arm[side] = {base.trunk_forward + dd.between(35, 70), dd.between(5, 25), dd.between(20, 60), dd.between(125, 150)};
            s.head_down = dd.between(-20, -5);
            return s;
        },
        seconds, {1.0, 3.0});
    return scripted(scene, script, seconds, 0.5, d);
}

Scene typing(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family, Placement::desk);
    const Measures m = scene.measures;
    scene.around.desk = Desk{d.between(0.7, 0.78), d.between(0.15, 0.35), std::min(0.95, scene.camera.position.z - 0.05)};
    Stance base = seated(d, m, d.between(-5, 20));
    for (auto& arm : base.arm) arm = {base.trunk_forward + d.between(20, 45), d.between(5, 20), d.between(30, 60), d.between(70, 100)};
    base.head_down = d.between(0, 20);
    const std::size_t mouse = d.chance(0.5) ? 0 : 1;
    const Script script = again_and_again(
        d, base,
        [base, mouse](Dice& dd) {
            Stance s = base;
            if (dd.chance(0.6)) {  // the mouse
                // The mouse is a small shift from the typing position, so the angles are added to;
                // the hand to the face replaces them entirely.
                s.arm[mouse].forward += dd.between(5, 20);
                s.arm[mouse].out += dd.between(5, 20);
                s.arm[mouse].elbow -= dd.between(10, 30);
            } else {  // a hand to the face
                s.arm[mouse] = {base.trunk_forward + dd.between(30, 60), dd.between(0, 20), dd.between(30, 70), dd.between(125, 150)};
            }
            return s;
        },
        seconds, {1.0, 4.0});
    Scene typed = scripted(scene, script, seconds, 0.4, d);
    for (std::size_t side = 0; side < 2; ++side) {
        // Each hand gets its own amount and rate, so the two do not type in step. The amount is
        // drawn on its own line to fix the order of the throws.
        const double amount = d.between(2, 5);
        typed = with_shake(typed, side, amount, d.between(3, 6), -90);
    }
    return typed;
}

Scene pointing(Dice& d, Family family, double seconds) {
    const bool sitting = d.chance(0.3);
    Scene scene = person_before_camera(d, family);
    const Stance base = sitting ? seated(d, scene.measures, d.between(-5, 20)) : standing(d, Arms::hanging);
    const std::size_t side = d.chance(0.5) ? 0 : 1;
    const Script script = again_and_again(
        d, base,
        [base, side](Dice& dd) {
            Stance s = base;
            s.arm[side] = {dd.between(60, 105), dd.between(-15, 30), dd.between(-20, 20), dd.between(0, 25)};
            return s;
        },
        seconds, {0.8, 3.0});
    return scripted(scene, script, seconds, 0.5, d);
}

Scene waving(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Stance base = standing(d, Arms::hanging);
    const std::size_t side = d.chance(0.5) ? 0 : 1;
    const Script script = again_and_again(
        d, base,
        [base, side](Dice& dd) {
            Stance s = base;
            s.arm[side] = {dd.between(10, 60), dd.between(70, 130), dd.between(-20, 20), dd.between(50, 110)};
            return s;
        },
        seconds, {1.0, 3.0});
    Scene waved = scripted(scene, script, seconds, 0.5, d);
    const double amount = d.between(15, 30);
    // Resting arms hang at well under 50 degrees, so only the raised arm waves.
    return with_shake(waved, side, amount, d.between(1.5, 3.0), 50);
}

Scene scratching_head(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const bool sitting = d.chance(0.3);
    const Stance base = sitting ? seated(d, scene.measures, d.between(-5, 20)) : standing(d, d.chance(0.5) ? Arms::hanging : Arms::hips);
    const std::size_t side = d.chance(0.5) ? 0 : 1;
    const Script script = again_and_again(
        d, base,
        [base, side](Dice& dd) {
            Stance s = base;
            s.arm[side] = {dd.between(70, 120), dd.between(40, 100), dd.between(60, 100), dd.between(125, 150)};
            s.head_down = dd.between(0, 20);
            return s;
        },
        seconds, {1.0, 3.0});
    Scene scratched = scripted(scene, script, seconds, 0.5, d);
    const double amount = d.between(5, 10);
    return with_shake(scratched, side, amount, d.between(3, 5), 60);
}

Scene lunge(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Measures m = scene.measures;
    Stance stand = standing(d, d.chance(0.5) ? Arms::hips : Arms::hanging);
    plant_feet(d, m, stand);
    Script script;
    script.add(stand, 0.0, d.between(0.3, 1.5));
    std::size_t front = d.chance(0.5) ? 0 : 1;
    // One lunge per round, then the other leg. The stances retrace their order on the way back, so
    // the foot is lifted over the floor both times instead of sliding along it.
    while (script.end() < seconds) {
        const double stride = d.between(0.5, 0.9), lift = d.between(0.05, 0.15);
        Stance stepping = stand, planted = stand, low = stand;
        V foot = *stand.foot[front];
        stepping.foot[front] = V{foot.x, lift, foot.z + 0.5 * stride};
        planted.foot[front] = V{foot.x, 0.0, foot.z + stride};
        planted.pelvis = {0.0, -0.03, 0.3 * stride};
        // Copied after the front foot and pelvis have been set, so the deep stance keeps the front
        // foot exactly where it landed.
        low = planted;
        // The hips sink by 12 to 30 percent of their height and move to about the middle of the
        // stride: 0.2 of 0.92 is 18 cm down.
        low.pelvis = {0.0, -d.between(0.12, 0.3) * m.hip_height, d.between(0.4, 0.55) * stride};
        V back = *stand.foot[1 - front];
        back.y = d.between(0.03, 0.08);
        low.foot[1 - front] = back;
        low.trunk_forward = d.between(-5, 15);
        script.add(stepping, d.between(0.3, 0.5), 0.0);
        script.add(planted, d.between(0.2, 0.4), 0.0);
        script.add(low, d, {0.6, 1.0}, {1.0, 3.0});
        script.add(planted, d.between(0.6, 1.0), 0.0);
        script.add(stepping, d.between(0.2, 0.4), 0.0);
        script.add(stand, d, {0.3, 0.5}, {0.5, 1.5});
        front = 1 - front;
    }
    return scripted(scene, script, seconds, 0.4, d);
}

Scene quad_stretch(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Stance stand = standing(d, Arms::hanging);
    Script script;
    script.add(stand, 0.0, d.between(0.3, 1.5));
    std::size_t held = d.chance(0.5) ? 0 : 1;
    while (script.end() < seconds) {
        // No feet are planted in this scene, so the stretch is described by leg angles alone. The
        // half-bent stance is passed on the way up and down, giving the lifted foot a path of its
        // own between standing and the full bend.
        Stance rising = stand, up = stand;
        rising.leg[held] = {d.between(-10, 5), d.between(0, 8), d.between(0, 10), d.between(60, 90)};
        up.leg[held] = {d.between(-15, 10), d.between(0, 8), d.between(0, 10), d.between(125, 165)};
        // The same side's hand holds the ankle; the other arm out for balance, or on a wall.
        up.arm[held] = {d.between(-40, -15), d.between(5, 20), d.between(-20, 20), d.between(10, 40)};
        up.arm[1 - held] = d.chance(0.5) ? Arm{d.between(-10, 30), d.between(30, 80), 0.0, d.between(0, 20)}
                                         : Arm{d.between(60, 95), d.between(0, 30), 0.0, d.between(0, 30)};
        up.trunk_forward = d.between(0, 15);
        // The arms must be complete by now: the half-bent stance takes them over, so they are in
        // place before the foot is fully up.
        rising.arm = up.arm;
        script.add(rising, d.between(0.4, 0.8), 0.0);
        script.add(up, d, {0.3, 0.6}, {2.0, 5.0});
        script.add(rising, d.between(0.3, 0.6), 0.0);
        script.add(stand, d, {0.4, 0.8}, {0.5, 2.0});
        held = 1 - held;
    }
    return scripted(scene, script, seconds, 0.5, d);
}

// Down and up again: to the toes with the knees straight, or to the floor with the knees bent
// as if picking something up.
Scene bending(Dice& d, Family family, bool toes, double seconds) {
    Scene scene = person_before_camera(d, family);
    const Measures m = scene.measures;
    Stance stand = standing(d, Arms::hanging);
    plant_feet(d, m, stand);
    const Script script = again_and_again(
        d, stand,
        [stand, toes, m](Dice& dd) {
            Stance s = stand;
            // With toes set nothing is thrown and the knees stay straight; otherwise half of the
            // bends use the knees.
            const bool bent = !toes && dd.chance(0.5);
            s.trunk_forward = toes ? dd.between(85, 120) : bent ? dd.between(45, 90) : dd.between(50, 100);
            const double drop = bent ? dd.between(0.08, 0.25) : dd.between(0.0, 0.05);
            s.pelvis = {0.0, -drop * m.hip_height - 0.01, -dd.between(0.05, 0.2)};
            // Adding the lean lets the arms hang towards the floor however far the trunk is bent:
            // a lean of 90 with a draw of 5 gives 95 from the trunk, which is 5 degrees off
            // straight down.
            for (auto& arm : s.arm) arm = {s.trunk_forward + dd.between(-15, 20), dd.between(0, 15), dd.between(-10, 20), dd.between(0, 30)};
            return s;
        },
        seconds, {0.5, 2.0});
    return scripted(scene, script, seconds, 0.4, d);
}

Scene side_stretch(Dice& d, Family family, double seconds) {
    Scene scene = person_before_camera(d, family);
    Stance stand = standing(d, Arms::hanging);
    plant_feet(d, scene.measures, stand, 1.6);
    std::size_t up = d.chance(0.5) ? 0 : 1;
    Script script;
    script.add(stand, 0.0, d.between(0.3, 1.5));
    while (script.end() < seconds) {
        Stance s = stand;
        // Bending away from the raised arm.
        s.trunk_side = (up == 0 ? -1.0 : 1.0) * d.between(15, 40);
        s.arm[up] = {d.between(-10, 20), d.between(140, 180), d.between(-20, 20), d.between(0, 40)};
        // Draws a whole hold but uses only the lower arm's half of it; otherwise that arm goes on
        // hanging.
        if (d.chance(0.5)) s.arm[1 - up] = draw_hold(d, Hold::hips).base[1 - up];
        script.add(s, d, {0.8, 1.5}, {1.0, 3.0});
        script.add(stand, d, {0.8, 1.5}, {0.3, 1.0});
        up = 1 - up;
    }
    return scripted(scene, script, seconds, 0.4, d);
}

Scene another_person(Dice& d, Family family, double seconds) {
    const bool sitting = d.chance(0.3);
    Scene scene = person_before_camera(d, family);
    scene = held(scene, sitting ? seated(d, scene.measures, d.between(-5, 20)) : standing(d, any_arms(d)), seconds, d);
    // In front of the person or behind, walking through, or stopping a moment beside them.
    const Measures other = measure(d, draw_build(d, family));
    // Positive is nearer the camera than the person and negative is behind them; neither range
    // comes closer than 0.3 m.
    const double depth = d.chance(0.5) ? d.between(0.3, 1.2) : -d.between(0.4, 2.0);
    const auto path = walker(d, scene.camera, depth);
    const bool stops = d.chance(0.4);
    const double stop_at = d.between(1.0, 4.0), stop_for = d.between(1.0, 3.0);
    scene.around.other = [other, path, stops, stop_at, stop_for](double t) -> std::optional<Points> {
        double u = t;
        // Stopping freezes the walker's clock and later runs it late by the length of the stop, so
        // nobody jumps. Stopping at 2 for 1.5 s, t = 3 still shows second 2 and t = 4 shows 2.5.
        if (stops && t > stop_at) u = t < stop_at + stop_for ? stop_at : t - stop_for;
        Stance s = path(u);
        // Brings the legs together and lowers the arms during the stop; place and direction stay
        // those of the frozen moment.
        if (stops && t > stop_at && t < stop_at + stop_for) s = gait(s, 0.0, 0.0, 0.0, 0.0);
        return pose_points(other, s);
    };
    return scene;
}

}  // namespace

const std::vector<Everyday>& everyday_rows() {
    // Built once and then shared, in the order given here. A new kind of scene also needs a case
    // in name_of and in everyday, and a decision in arms_hang.
    static const std::vector<Everyday> rows{
        Everyday::arms_hanging,        Everyday::arms_crossed,     Everyday::hands_on_hips,
        Everyday::hands_behind_head,   Everyday::both_arms_out,    Everyday::one_arm_out,
        Everyday::arms_overhead,       Everyday::camera_at_eye_level, Everyday::small_people,
        Everyday::far_from_the_camera, Everyday::side_on,          Everyday::legs_cut_off,
        Everyday::shifting_weight,     Everyday::turning_round,    Everyday::walking_across,
        Everyday::sitting_down_and_up, Everyday::sitting_down_camera_high, Everyday::sitting,
        Everyday::drinking_seated,     Everyday::drinking_standing, Everyday::typing,
        Everyday::pointing,            Everyday::waving,           Everyday::scratching_head,
        Everyday::lunge,               Everyday::quad_stretch,     Everyday::toe_touch,
        Everyday::bending_forward,     Everyday::side_stretch,     Everyday::another_person,
        Everyday::frames_lost,
    };
    return rows;
}

// An enumerator without a case gets an empty name. The test of the pose samples looks for some of
// these same texts in a report, so check it before rewording one.
std::string name_of(Everyday what) {
    switch (what) {
        case Everyday::arms_hanging: return "standing, arms hanging";
        case Everyday::arms_crossed: return "standing, arms crossed";
        case Everyday::hands_on_hips: return "standing, hands on the hips";
        case Everyday::hands_behind_head: return "standing, hands behind the head";
        case Everyday::both_arms_out: return "standing, both arms out";
        case Everyday::one_arm_out: return "standing, one arm out";
        case Everyday::arms_overhead: return "standing, arms overhead";
        case Everyday::camera_at_eye_level: return "standing, camera 1.3 to 1.6 m high";
        case Everyday::small_people: return "standing, people 1.40 to 1.55 m";
        case Everyday::far_from_the_camera: return "standing, far from the camera";
        case Everyday::side_on: return "standing, turned 45 to 90 degrees";
        case Everyday::legs_cut_off: return "standing, the legs cut off by the frame";
        case Everyday::shifting_weight: return "shifting the weight, heel up 3 to 6 cm";
        case Everyday::turning_round: return "turning round";
        case Everyday::walking_across: return "walking across the view";
        case Everyday::sitting_down_and_up: return "sitting down, sitting, standing up";
        case Everyday::sitting_down_camera_high: return "sitting down and up, camera 1.1 to 2 m high";
        case Everyday::sitting: return "sitting on a chair";
        case Everyday::drinking_seated: return "drinking, seated";
        case Everyday::drinking_standing: return "drinking, standing";
        case Everyday::typing: return "typing at a desk";
        case Everyday::pointing: return "pointing at the screen";
        case Everyday::waving: return "waving";
        case Everyday::scratching_head: return "scratching the head";
        case Everyday::lunge: return "stepping into a lunge and out";
        case Everyday::quad_stretch: return "a quad stretch, the foot lifted and lowered";
        case Everyday::toe_touch: return "a toe touch, down and up";
        case Everyday::bending_forward: return "bending forward and up again";
        case Everyday::side_stretch: return "a side stretch, to each side";
        case Everyday::another_person: return "another person crossing the view";
        case Everyday::frames_lost: return "frames lost, in any of these";
    }
    return "";
}

// True where an arm may hang at some point, not where it must: the eye-level row, for example,
// draws any of the seven ways. The fixed holds and the rows seated throughout fall to the default,
// and so would a new row, silently.
bool arms_hang(Everyday what) {
    switch (what) {
        case Everyday::arms_hanging:
        case Everyday::one_arm_out:
        case Everyday::legs_cut_off:
        case Everyday::shifting_weight:
        case Everyday::turning_round:
        case Everyday::walking_across:
        case Everyday::sitting_down_and_up:
        case Everyday::sitting_down_camera_high:
        case Everyday::drinking_standing:
        case Everyday::pointing:
        case Everyday::waving:
        case Everyday::scratching_head:
        case Everyday::quad_stretch:
        case Everyday::lunge:
        case Everyday::toe_touch:
        case Everyday::bending_forward:
        case Everyday::side_stretch:
        case Everyday::side_on:
        case Everyday::another_person:
        case Everyday::frames_lost:
        case Everyday::camera_at_eye_level:
        case Everyday::small_people:
        case Everyday::far_from_the_camera:
            return true;
        default:
            return false;
    }
}

Scene everyday(Dice& d, Family family, Everyday what, double seconds) {
    switch (what) {
        case Everyday::arms_hanging: return held_standing(d, family, Placement::any, Arms::hanging, seconds);
        case Everyday::arms_crossed: return held_standing(d, family, Placement::any, Arms::crossed, seconds);
        case Everyday::hands_on_hips: return held_standing(d, family, Placement::any, Arms::hips, seconds);
        case Everyday::hands_behind_head:
            return held_standing(d, family, Placement::any, Arms::behind_head, seconds);
        case Everyday::both_arms_out: return held_standing(d, family, Placement::any, Arms::both_out, seconds);
        case Everyday::one_arm_out: return held_standing(d, family, Placement::any, Arms::one_out, seconds);
        case Everyday::arms_overhead: return held_standing(d, family, Placement::any, Arms::overhead, seconds);
        case Everyday::camera_at_eye_level:
            return held_standing(d, family, Placement::eye_level, any_arms(d), seconds);
        case Everyday::small_people: {
            // Put together by hand because the body must be a small build and scaled before the
            // camera is placed; person_before_camera would draw the build itself and place the
            // camera for it.
            Scene scene;
            scene.family = family;
            scene.measures = of_stature(measure(d, Build::small), d.between(1.40, 1.55));
            scene.camera = place_camera(d, scene.measures, family);
            return held(scene, standing(d, any_arms(d)), seconds, d);
        }
        case Everyday::far_from_the_camera:
            return held_standing(d, family, Placement::far, any_arms(d), seconds);
        case Everyday::side_on: {
            // The second throw is made only if the first fails, so half of the people have hanging
            // arms, a quarter hands on the hips and a quarter crossed arms.
            Stance s = standing(d, d.chance(0.5) ? Arms::hanging : d.chance(0.5) ? Arms::hips : Arms::crossed);
            const double way = d.side();
            s.yaw = way * d.between(45, 90);
            return held(person_before_camera(d, family), s, seconds, d);
        }
        case Everyday::legs_cut_off: {
            // The camera too near or aimed too high: the frame ends at the knees or the shins.
            Scene scene = person_before_camera(d, family, Placement::near);
            const Measures& m = scene.measures;
            const double above = d.between(0.1, 0.5) * m.hip_height;
            const auto ankle = on_frame(scene.camera, {0, m.ankle, 0});
            const auto cut = on_frame(scene.camera, {0, above, 0});
            // Picture rows count downwards, so the difference is how far the cutting height lies
            // above the bottom edge; the camera tilts by about that angle to bring the edge there.
            // At 100 pixels and a focal length of 500 that is 11.3 degrees. If either point cannot
            // be placed on the frame, the camera stays as it was.
            if (ankle && cut) scene.camera.pitch -= deg(std::atan2(kHeight - (*cut)[1], scene.camera.focal));
            return held(scene, standing(d, d.chance(0.4) ? Arms::crossed : Arms::hanging), seconds, d);
        }
        case Everyday::shifting_weight: return shifting_weight(d, family, seconds);
        case Everyday::turning_round: return turning_round(d, family, seconds);
        case Everyday::walking_across: return walking_across(d, family, seconds);
        case Everyday::sitting_down_and_up: return sitting_down_and_up(d, family, Placement::any, seconds);
        case Everyday::sitting_down_camera_high: return sitting_down_and_up(d, family, Placement::high, seconds);
        case Everyday::sitting: {
            // One throw splits the camera three ways: low, high, or anywhere.
            const double r = d.between(0, 3);
            Scene scene = person_before_camera(d, family, r < 1 ? Placement::low : r < 2 ? Placement::high : Placement::any);
            return held(scene, seated(d, scene.measures, d.between(-25, 45)), seconds, d);
        }
        case Everyday::drinking_seated: return drinking(d, family, true, seconds);
        case Everyday::drinking_standing: return drinking(d, family, false, seconds);
        case Everyday::typing: return typing(d, family, seconds);
        case Everyday::pointing: return pointing(d, family, seconds);
        case Everyday::waving: return waving(d, family, seconds);
        case Everyday::scratching_head: return scratching_head(d, family, seconds);
        case Everyday::lunge: return lunge(d, family, seconds);
        case Everyday::quad_stretch: return quad_stretch(d, family, seconds);
        case Everyday::toe_touch: return bending(d, family, true, seconds);
        case Everyday::bending_forward: return bending(d, family, false, seconds);
        case Everyday::side_stretch: return side_stretch(d, family, seconds);
        case Everyday::another_person: return another_person(d, family, seconds);
        case Everyday::frames_lost: {
            static constexpr Everyday kAny[] = {Everyday::arms_hanging,    Everyday::one_arm_out,   Everyday::shifting_weight,
                                                Everyday::turning_round,   Everyday::sitting_down_and_up, Everyday::drinking_standing,
                                                Everyday::waving,          Everyday::lunge,         Everyday::quad_stretch,
                                                Everyday::bending_forward, Everyday::walking_across};
            // One of the ordinary scenes, to which losses are then added. The 11 must match the
            // length of the list, and frames_lost must stay out of it, or the call could recurse
            // again and again.
            Scene scene = everyday(d, family, kAny[d.next() % 11], seconds);
            scene.losses = d.between(0.5, 1.5);
            return scene;
        }
    }
    // Reached only for a value that has no case above; the scene is then a default one.
    return {};
}

std::optional<CalibratedPoint> calibrated_target(const Scene& scene, Dice& d, const std::string& landmark) {
    Stance s = at_ease(d);
    // Kept before the stance is changed, so that the target and the resting point come from the
    // same person and differ only in the movement.
    const Stance idle = s;
    // Anything that does not begin with left_ counts as the right side; for the nose the side is
    // not used.
    const std::size_t side = landmark.rfind("left_", 0) == 0 ? 0 : 1;
    std::size_t point = 0;  // the nose
    if (landmark == "nose_extremity") {
        // For the nose the whole body is raised by 12 to 35 cm, as in a jump, not just the head.
        s.at.y = d.between(0.12, 0.35);
    } else if (landmark.find("wrist") != std::string::npos) {
        s.arm[side] = {d.between(-10, 30), d.between(60, 110), d.between(-20, 20), d.between(0, 20)};
        point = side == 0 ? 15 : 16;
    } else {
        // Every name that is neither the nose nor a wrist ends up here and is taken as an ankle,
        // point 27 or 28.
        s.leg[side] = {d.between(0, 20), d.between(20, 40), 0.0, d.between(0, 20)};
        point = side == 0 ? 27 : 28;
    }
    const auto target = on_frame(scene.camera, pose_points(scene.measures, s)[point]);
    // Only the target decides whether there is a result: if it cannot be placed on the frame, the
    // caller gets nothing and may have to draw again.
    if (!target) return std::nullopt;
    return CalibratedPoint{*target, on_frame(scene.camera, pose_points(scene.measures, idle)[point])};
}

std::vector<Frame> film(const Scene& scene, Dice& d, double from, double to) {
    // A new tracker for every call, made with dice of its own, so filming the same scene twice
    // need not give the same frames. The losses are set before the first frame is seen.
    Tracker tracker(d, scene.measures, scene.family);
    tracker.lose_now_and_then(scene.losses);
    std::vector<Frame> frames;
    // Rounding matters because seconds times 30 can fall just short of a whole number, and cutting
    // it off would shift the range by a frame.
    const int first = static_cast<int>(std::lround(from * 30.0));
    // A negative end means the whole scene. The end itself is left out: from 1.0 to 2.0 gives
    // frames 30 to 59, and an end at or before the start gives none.
    const int last = static_cast<int>(std::lround((to < 0 ? scene.seconds : to) * 30.0));
    for (int f = std::max(0, first); f < last; ++f) {
        // Times count from the start of the scene, not of the excerpt, so they can be compared
        // with its tops. The tracker is shown the frames in order of time.
        const double t = f / 30.0;
        frames.push_back({t, tracker.see(pose_points(scene.measures, scene.stance(t), tracker.habits()), scene.camera,
                                         scene.around, t)});
    }
    return frames;
}

}  // namespace velquin::people
