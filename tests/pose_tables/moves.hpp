#pragma once
// What the people of people.hpp do before their camera: exercises as people make them (tempo,
// depth and form varying from one repetition to the next), marching on the spot, and the
// stillness and everyday movements that must not be taken for an exercise.
#include <functional>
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
    Measures measures;
    Camera camera;
    std::function<Stance(double seconds)> stance;
    double seconds = 0.0;
    // The exercise states the person passes through, in order ("squat_up", "squat_down", ...).
    std::vector<std::string> states;
    // From the top of the first step to the end of the last, while marching.
    std::pair<double, double> marching{0.0, 0.0};
    // When a state is at its fullest (the bottom of a squat, the top of a step or a curl).
    std::vector<std::pair<double, std::string>> tops;
};

Scene squat_set(Dice& dice, Hold hold, Depth depth, Placement placement = Placement::any, double turned = 0.0);
Scene march(Dice& dice, Lift lift, bool swinging, double seconds = 8.0);
Scene curl_set(Dice& dice, Curl curl);

// Held still (with the sway of a person standing or sitting still) for `seconds`.
enum class Still {
    arms_crossed,
    hands_behind_head,
    hands_on_hips,
    arms_hanging,
    both_arms_out,
    sitting_leaning_forward,
    sitting_leaning_back,
    sitting_camera_low,
    sitting_camera_high,
    bending_forward,
    bending_forward_knees_bent,
    lunge,
    quad_stretch,
    toe_touch,
    side_stretch,
    turned,
    legs_cut_off,
};
std::string name_of(Still pose);
Scene still(Dice& dice, Still pose, double seconds);

// Standing still with one straight arm out to a target on the mirrored frame: `wrist` is the
// body point that the target watches ("left_wrist_extremity": the person's own left wrist).
Scene arm_to_target(Dice& dice, const std::string& wrist, std::array<double, 2> target, double seconds);

// The rendered frames of a scene at 30 frames a second, through the person's tracker, from
// `from` seconds (the tracker starts there) to `to` (the scene's end when negative).
std::vector<PoseResult> film(const Scene& scene, Dice& dice, double from = 0.0, double to = -1.0);

}  // namespace velquin::people
