/*
 * Holds the process's one back end and gives layers the names the log prints. The pointer is
 * filled on first request and swapped by installs, both under one mutex, so two threads cannot
 * each build one. The lock covers only the pointer: a reference handed out earlier does not keep
 * its back end alive.
 */
#include "platform/platform.hpp"

#include <mutex>

#include "platform/x11.hpp"

namespace velquin::platform {

const char* layer_name(Layer layer) {
    switch (layer) {
        case Layer::system: return "system";
        case Layer::paced: return "paced";
        case Layer::scan_code: return "scan_code";
        case Layer::virtual_key: return "virtual_key";
        case Layer::touch: return "touch";
        case Layer::pen: return "pen";
        case Layer::display: return "display";
        case Layer::window: return "window";
        case Layer::shell: return "shell";
    }
    return "?";
}

std::unique_ptr<Platform> make_platform() { return make_x11_platform(); }

namespace {
std::mutex& installed_mutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<Platform>& installed() {
    static std::unique_ptr<Platform> p;
    return p;
}
}  // namespace

Platform& current_platform() {
    std::lock_guard lock(installed_mutex());
    auto& p = installed();
    if (!p) p = make_platform();  // a failure stores nothing; the next call tries again
    return *p;
}

std::unique_ptr<Platform> install_platform(std::unique_ptr<Platform> platform) {
    std::lock_guard lock(installed_mutex());
    // The parameter now holds the old back end, or null if none was chosen yet; putting that null
    // back makes the next current_platform() call build one.
    std::swap(installed(), platform);
    return platform;
}

}  // namespace velquin::platform
