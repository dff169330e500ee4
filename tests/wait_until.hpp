#pragma once
// Waiting in a test for what another thread or process does: always for the thing the test
// checks, never for a set time.
#include <chrono>
#include <thread>

namespace velquin::testing {

// How long a wait may take before the test gives up on it: long enough for the sanitizer build
// on a machine loaded on every core. A run that works never waits this out.
inline constexpr std::chrono::seconds kPatience{60};

// Asks `done` every `every` until it holds; false once `limit` has passed.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = kPatience,
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace velquin::testing
