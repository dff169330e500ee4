#include "platform/x11.hpp"

#include "core/errors.hpp"

namespace velquin::platform {

std::unique_ptr<Platform> make_x11_platform(const std::string&, Clock*) {
    throw NotImplementedError{"the x11 back end is not built yet"};
}

}  // namespace velquin::platform
