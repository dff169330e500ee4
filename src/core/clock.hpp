#pragma once
// Everything that reads a clock or sleeps takes a Clock, so tests run on a fake one.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velquin {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic high-resolution reading, fractional seconds; only differences matter.
    virtual double monotonic() = 0;
    // Wall-clock reading, fractional seconds since the epoch.
    virtual double wall() = 0;
    virtual void sleep(double seconds) = 0;

    // The real clock; shared and stateless.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    double monotonic() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double wall() override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

inline Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// A clock that only moves when told to; sleep advances it instead of waiting.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double start = 1000.0) : now_(start) {}
    double monotonic() override { return now_.load(); }
    double wall() override { return wall_offset_ + now_.load(); }
    void sleep(double seconds) override {
        if (seconds > 0) advance(seconds);
    }
    void advance(double seconds) {
        double cur = now_.load();
        while (!now_.compare_exchange_weak(cur, cur + seconds)) {
        }
    }
    void set(double t) { now_.store(t); }

private:
    std::atomic<double> now_;
    double wall_offset_ = 1.7e9;
};

}  // namespace velquin
