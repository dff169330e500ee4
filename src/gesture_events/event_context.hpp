#pragma once
// What event constructors take from the rest of the system: the clock they time with and the
// configuration they read once when built.
#include <functional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/value.hpp"

namespace velquin {

struct EventContext {
    // Reads a configuration value by slash path; fails as the shared configuration does.
    using ConfigReader = std::function<Value(const std::string& path)>;

    Clock* clock = &Clock::system();
    ConfigReader config;

    // The running system's context: the system clock and the shared configuration copy.
    static EventContext system();

    Value read(const std::string& path) const;
    double number(const std::string& path) const;
    int integer(const std::string& path) const;
    bool boolean(const std::string& path) const;
    std::string text(const std::string& path) const;
    std::vector<double> numbers(const std::string& path) const;
    std::vector<std::string> texts(const std::string& path) const;
};

}  // namespace velquin
