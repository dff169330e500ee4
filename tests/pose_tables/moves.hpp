#pragma once
// What the people of people.hpp do before their camera: exercises as people make them (tempo,
// depth and form varying from one repetition to the next), marching on the spot, and the
// stillness and everyday movements that must not be taken for an exercise.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pose_tables/people.hpp"

namespace velquin::people {

// How the arms are held through a squat.
enum class Hold { forward, forward_rising, clasped, hanging, hips, crossed, behind_head };
enum class Depth { half, deep };
enum class Lift { high, medium, low };
enum class Curl { both, one, alternating };

// One person's performance: what the camera sees at each time, and what a perfect reading of
// it makes.
struct Scene {
    Family family = Family::tuning;
    Measures measures;
    Camera camera;
    std::function<Stance(double seconds)> stance;
    Surroundings around;
    double seconds = 0.0;
    // How often (per second) the tracker loses the person for a moment, besides its own habit.
    double losses = 0.0;
    // The exercise states the person passes through, in order ("squat_up", "squat_down", ...).
    std::vector<std::string> states;
    // From the top of the first step to the end of the last, while marching.
    std::pair<double, double> marching{0.0, 0.0};
    // When a state is at its fullest (the bottom of a squat, the top of a step or a curl).
    std::vector<std::pair<double, std::string>> tops;
};

Scene squat_set(Dice& dice, Family family, Hold hold, Depth depth, Placement placement = Placement::any,
                double turned = 0.0);
Scene march(Dice& dice, Family family, Lift lift, bool swinging, double seconds = 8.0);
Scene curl_set(Dice& dice, Family family, Curl curl);

// Stillness and everyday movement, for `seconds`, with the sway of a person standing or sitting.
enum class Everyday {
    arms_hanging,
    arms_crossed,
    hands_on_hips,
    hands_behind_head,
    both_arms_out,
    one_arm_out,
    arms_overhead,
    camera_at_eye_level,
    small_people,
    far_from_the_camera,
    side_on,
    legs_cut_off,
    shifting_weight,
    turning_round,
    walking_across,
    sitting_down_and_up,
    sitting_down_camera_high,
    sitting,
    drinking_seated,
    drinking_standing,
    typing,
    pointing,
    waving,
    scratching_head,
    lunge,
    quad_stretch,
    toe_touch,
    bending_forward,
    side_stretch,
    another_person,
    frames_lost,
};
const std::vector<Everyday>& everyday_rows();
std::string name_of(Everyday what);
// Whether the arms hang for most of it: the bottom of a curl to the equipment mode.
bool arms_hang(Everyday what);
Scene everyday(Dice& dice, Family family, Everyday what, double seconds);

// Where the target calibration (README: "for the head target jump or move your head during the
// countdown; for a wrist or ankle target hold it where the target is to be when the countdown
// ends") puts the target of a point for the scene's person and camera, on the mirrored frame:
// the nose at the top of a jump, a wrist held out to the side, an ankle lifted out to the side;
// and where that point rests while the person stands idle before (none when the camera does not
// see it). None for a point the camera does not see at the target.
struct CalibratedPoint {
    std::array<double, 2> target;
    std::optional<std::array<double, 2>> rest;
};
std::optional<CalibratedPoint> calibrated_target(const Scene& scene, Dice& dice, const std::string& landmark);

// One frame of a film: the scene's time, and what the tracker reports (none: no one found).
struct Frame {
    double seconds = 0.0;
    std::optional<PoseResult> pose;
};

// The frames of a scene at 30 frames a second, through the person's tracker, from `from`
// seconds (the tracker starts there) to `to` (the scene's end when negative).
std::vector<Frame> film(const Scene& scene, Dice& dice, double from = 0.0, double to = -1.0);

}  // namespace velquin::people
