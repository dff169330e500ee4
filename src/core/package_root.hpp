#pragma once
// The program's load order as an explicit step: the components' set-ups run once each, in a fixed
// order, the first time the program needs them, instead of in whatever order static
// initialisation would pick.
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace velquin {

// Set-up of the core components: defines the module, position, gesture and detector bases as
// class values. Reads no configuration and starts nothing.
void load_core();

class PackageRoot {
public:
    // The components, in the order they are set up.
    static constexpr std::array<std::string_view, 10> component_names{
        "tools",       "core",          "gesture_events", "gesture_event_handlers", "hand_module",
        "body_module", "speech_module", "gesture_loader", "event_mapper",           "mode_controller"};

    // A fresh root whose "core" step is load_core and whose other steps do nothing until set.
    PackageRoot();

    // Sets a component's set-up. Unknown names are a KeyError carrying the name; a set-up given
    // after that component was loaded is a RuntimeError.
    void set_component(std::string_view component_name, std::function<void()> set_up);

    // Runs every set-up not yet run, in order, calling `after_step` with each component's name
    // once its set-up is done. An error stops the loading at its step: the steps before stay
    // loaded, the error passes to the caller, and the next load resumes at that step.
    void load(const std::function<void(std::string_view)>& after_step = {});

    bool is_loaded() const { return next_ == component_names.size(); }
    bool is_component_loaded(std::string_view component_name) const;

private:
    std::size_t index_of(std::string_view component_name) const;

    std::array<std::function<void()>, component_names.size()> set_ups_;
    std::size_t next_ = 0;
};

}  // namespace velquin
