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

Value config_value(const std::string& path) { return Config::instance().get_data(path); }

namespace {
[[noreturn]] void wrong_kind(const std::string& path, const char* kind, const Value& v) {
    throw TypeError({"Configuration value at", path, "must be " + std::string(kind) + ", not", v.dump()});
}
}  // namespace

int config_int(const std::string& path) {
    Value v = config_value(path);
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_number_float() && v.get<double>() == std::trunc(v.get<double>())) return static_cast<int>(v.get<double>());
    wrong_kind(path, "a whole number", v);
}

double config_number(const std::string& path) {
    Value v = config_value(path);
    if (!v.is_number()) wrong_kind(path, "a number", v);
    return v.get<double>();
}

std::string config_text(const std::string& path) {
    Value v = config_value(path);
    if (!v.is_string()) wrong_kind(path, "a text", v);
    return v.get<std::string>();
}

}  // namespace velquin
