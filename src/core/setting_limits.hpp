#pragma once
// Bounds of settings whose range the data files leave open, where a larger value would make the
// program flood the desktop or fail later, and the one table of every bounded setting: the
// start-up checks and every reader of a setting take its bound from there.
#include <cfloat>
#include <span>
#include <string_view>

namespace velquin::limits {

// A pixel position or size in the camera image: beyond the image is allowed, beyond any screen
// is not.
inline constexpr int PIXEL = 100000;
// The capture size asked of the camera: wider and higher than any camera's picture.
inline constexpr int CAMERA_SIZE = 8192;
// Hands the detector reports per frame: the frame files one "Left" and one "Right" hand.
inline constexpr int HANDS = 2;
// Wheel notches per unit of a scroll or zoom amount, either way.
inline constexpr double WHEEL_SPEED = 100;
// Text scale of a key label: larger than the camera image at the largest.
inline constexpr double FONT_SCALE = 100;

// No bound on that side.
inline constexpr double OPEN = DBL_MAX;

struct SettingBound {
    std::string_view file;
    // A slash path; "*" stands for any one name.
    std::string_view path;
    double min;
    double max;
};

// Every bounded setting: counts that start at 1 (smoothing windows, queues, counts to reach),
// fractions, times that cannot run backwards, and the limits above.
const std::span<const SettingBound> setting_bounds();

// The row whose path matches `path` in `file`, or none.
const SettingBound* setting_bound(std::string_view file, std::string_view path);

}  // namespace velquin::limits
