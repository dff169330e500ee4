#pragma once
// A thread whose refusal by the system says what it was for.
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/errors.hpp"

namespace velquin {

// ThreadRefusal "Could not start the <what> thread: <reason>" when no thread can be had.
template <class Body>
std::thread start_thread(const std::string& what, Body&& body) {
    try {
        return std::thread(std::forward<Body>(body));
    } catch (const std::system_error& e) {
        throw ThreadRefusal{"Could not start the " + what + " thread", e.code().message()};
    }
}

}  // namespace velquin
