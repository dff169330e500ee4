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

// Whether the X server of the display `name` answers the opening of a connection within
// `limit`; a server that cannot be reached at all counts as answering (Xlib tells that).
bool x_server_answers(const std::string& name, std::chrono::milliseconds limit);
// How long the program waits for its display to answer, so that it is told within 2 s.
inline constexpr std::chrono::milliseconds DISPLAY_ANSWER_LIMIT{1000};

// Opens `display_name` (DISPLAY when empty). Throws RuntimeError naming what is missing.
std::unique_ptr<Platform> make_x11_platform(const std::string& display_name = "", Clock* clock = nullptr);

}  // namespace velquin::platform
