/*
 * Steps the loop on the calling thread until a stop requested by a second thread takes effect.
 */
#include "e2e/road_loop.hpp"

#include <exception>
#include <thread>

#include "velquin_api.hpp"

namespace velquin::e2e {

void stop_from_another_thread() {
    if (!VelquinAPI::get_state()) return;
    std::thread stopper([] { VelquinAPI::stop(); });
    while (VelquinAPI::get_state()) {
        try {
            VelquinAPI::run();
        } catch (const std::exception&) {
        }
    }
    // Destroying a still joinable std::thread would terminate the process.
    stopper.join();
}

}  // namespace velquin::e2e
