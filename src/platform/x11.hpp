#pragma once
// The x11 back end: XTest for pointer, buttons, wheel and keys, XQueryPointer for the cursor,
// XRandR for monitors and work areas, the window manager's "above" state for keeping a window
// on top, xdg-open for links. Touch and pen contacts drive the pointer: the primary contact or
// the pen tip holds the left button while down and moves the cursor.
#include <chrono>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace velquin::platform {

// How long the program waits for its display to answer, so that it is told within 2 s.
inline constexpr std::chrono::milliseconds DISPLAY_ANSWER_LIMIT{1000};

// Opens `display_name` (DISPLAY when empty). Throws RuntimeError naming what is missing, a
// display that does not answer within DISPLAY_ANSWER_LIMIT included. A stop from outside ends
// the process while it waits (stop_signal.hpp).
std::unique_ptr<Platform> make_x11_platform(const std::string& display_name = "", Clock* clock = nullptr);

}  // namespace velquin::platform
