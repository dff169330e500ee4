#pragma once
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

// Reads of the shared configuration copy that need a value of one kind; a value of another kind
// is a TypeError naming the path (a missing path is the copy's own KeyError).
Value config_value(const std::string& path);
int config_int(const std::string& path);
double config_number(const std::string& path);
std::string config_text(const std::string& path);

}  // namespace velquin
