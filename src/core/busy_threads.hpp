#pragma once
// Threads of the process that keep busy beside the inference threads, such as a camera's
// capture: the inference threads are shared out over the cores left after the processor time
// these take.
namespace velquin {

// Counts the thread that makes it, for as long as it lives; made and ended on that thread.
class BusyThread {
public:
    BusyThread();
    ~BusyThread();
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

    // The cores the busy threads keep busy: the processor time they took over the last stretch of
    // about a second, in cores, rounded to the nearest whole. Cheap to ask every frame.
    static int cores();

private:
    struct Registry;
    static Registry& registry();
    int _id;
};

}  // namespace velquin
