#pragma once
// Threads of the process that keep busy beside the inference threads, such as a camera's
// capture: the inference threads are shared out over the cores they leave.
#include <atomic>

namespace velquin {

class BusyThread {
public:
    BusyThread() { counter().fetch_add(1); }
    ~BusyThread() { counter().fetch_sub(1); }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

    // How many there are now.
    static int count() { return counter().load(); }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> busy{0};
        return busy;
    }
};

}  // namespace velquin
