#pragma once
#include "tools/config_reader.hpp"
// What the handlers use of their neighbours: the camera window and the shared configuration.
#include <functional>
#include <string>
#include <utility>

#include "core/value.hpp"

namespace velquin {

class View;

// The camera window as the handlers see it: its frame size and the overlay pushes. Made from
// the running View; tests build one from their own functions.
struct ViewAccess {
    using FrameSize = std::function<std::pair<int, int>()>;
    using Push = std::function<void(const std::string& name, const Value& values)>;

    ViewAccess(View& view);  // NOLINT: a View is what callers normally hand over
    ViewAccess(FrameSize frame_size, Push push) : get_frame_size(std::move(frame_size)), update_display_element(std::move(push)) {}

    // The window itself, for handlers that need more of it; null when built from functions.
    View* view = nullptr;
    FrameSize get_frame_size;  // (height, width)
    Push update_display_element;
};

}  // namespace velquin
