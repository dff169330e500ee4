/*
 * Keeps one cursor, next_, into the fixed component list: load moves it forward, and both the
 * loaded check and the refusal to replace a set-up compare a component's index with it.
 */
#include "core/package_root.hpp"

#include "core/errors.hpp"
#include "core/gesture.hpp"
#include "core/module.hpp"

namespace velquin {

void load_core() {
    // The kinds are function-local statics; touching them here makes them exist at a known point.
    (void)Module::kind();
}

PackageRoot::PackageRoot() { set_ups_[index_of("core")] = load_core; }

std::size_t PackageRoot::index_of(std::string_view component_name) const {
    for (std::size_t i = 0; i < component_names.size(); ++i) {
        if (component_names[i] == component_name) return i;
    }
    throw KeyError(std::string(component_name));
}

void PackageRoot::set_component(std::string_view component_name, std::function<void()> set_up) {
    const std::size_t i = index_of(component_name);
    if (i < next_) {
        throw RuntimeError("The component " + std::string(component_name) +
                           " is already loaded; its set-up cannot change");
    }
    set_ups_[i] = std::move(set_up);
}

void PackageRoot::load(const std::function<void(std::string_view)>& after_step) {
    while (next_ < component_names.size()) {
        if (set_ups_[next_]) set_ups_[next_]();
        // Moves on only once the set-up has returned, so one that throws runs again on the next
        // load. If after_step throws instead, its component already counts as loaded and is not
        // run again.
        ++next_;
        if (after_step) after_step(component_names[next_ - 1]);
    }
}

bool PackageRoot::is_component_loaded(std::string_view component_name) const {
    return index_of(component_name) < next_;
}

}  // namespace velquin
