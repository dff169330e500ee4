#include "gesture_events/event_context.hpp"

#include "core/errors.hpp"
#include "tools/config.hpp"

namespace velquin {

namespace {

[[noreturn]] void wrong_kind(const std::string& path, const char* kind) {
    throw TypeError("Configuration value " + path + " must be " + kind);
}

}  // namespace

EventContext EventContext::system() {
    EventContext ctx;
    ctx.config = [](const std::string& path) { return Config::instance().get_data(path); };
    return ctx;
}

Value EventContext::read(const std::string& path) const {
    if (!config) throw RuntimeError({"No configuration to read from:", path});
    return config(path);
}

double EventContext::number(const std::string& path) const {
    Value v = read(path);
    if (!v.is_number()) wrong_kind(path, "a number");
    return v.get<double>();
}

int EventContext::integer(const std::string& path) const {
    Value v = read(path);
    if (!v.is_number_integer()) wrong_kind(path, "a whole number");
    return v.get<int>();
}

bool EventContext::boolean(const std::string& path) const {
    Value v = read(path);
    if (!v.is_boolean()) wrong_kind(path, "true or false");
    return v.get<bool>();
}

std::string EventContext::text(const std::string& path) const {
    Value v = read(path);
    if (!v.is_string()) wrong_kind(path, "a text");
    return v.get<std::string>();
}

std::vector<double> EventContext::numbers(const std::string& path) const {
    Value v = read(path);
    if (!v.is_array()) wrong_kind(path, "a list of numbers");
    std::vector<double> out;
    for (const auto& e : v) {
        if (!e.is_number()) wrong_kind(path, "a list of numbers");
        out.push_back(e.get<double>());
    }
    return out;
}

std::vector<std::string> EventContext::texts(const std::string& path) const {
    Value v = read(path);
    if (!v.is_array()) wrong_kind(path, "a list of texts");
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) wrong_kind(path, "a list of texts");
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace velquin
