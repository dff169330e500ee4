/*
 * Builds a ViewAccess around the running View; its functions keep a reference to that View, which
 * must therefore outlive them.
 */
#include "gesture_event_handlers/handler_support.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "tools/config.hpp"
#include "tools/view.hpp"

namespace velquin {

ViewAccess::ViewAccess(View& v)
    : view(&v),
      get_frame_size([&v] { return v.get_frame_size(); }),
      update_display_element([&v](const std::string& name, const Value& values) {
          v.update_display_element(name, values);
      }) {}

}  // namespace velquin
