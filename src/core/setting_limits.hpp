#pragma once
// Bounds of settings whose range the data files leave open, where a larger value would make the
// program flood the desktop or fail later. The start-up checks and the parts that use each value
// read it with the same bound.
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

}  // namespace velquin::limits
