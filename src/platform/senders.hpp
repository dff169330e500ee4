#pragma once
// Sender threads for keys and clicks: one new thread per send, as the handlers ask, so the
// caller never waits for the layers' pauses. Sends that share an order key (one key of one
// sender object) reach the system in the order they were asked for; different keys run freely.
// Nothing leaves a sender thread: an exception is reported on stderr. When the system refuses a
// thread (a process limit), the send is reported; one that releases something (a key up) is then
// made on the calling thread, so nothing stays held.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velquin::platform {

// Starts a thread running `body`; throws (std::system_error) when no thread can be had.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class SenderThreads {
public:
    // Empty: std::thread. Tests give one that fails.
    explicit SenderThreads(ThreadStarter starter = {});
    // Drains.
    ~SenderThreads();
    SenderThreads(const SenderThreads&) = delete;
    SenderThreads& operator=(const SenderThreads&) = delete;

    enum class IfRefused { drop, send_here };
    // Starts one thread that runs `send` once every earlier send with the same order key has
    // finished; returns at once. When no thread can be had the refusal is reported and, with
    // send_here, `send` runs on the calling thread after those earlier sends.
    void run(const std::string& order_key, std::function<void()> send, IfRefused if_refused = IfRefused::drop);
    // Waits until every send started so far (and any started meanwhile) has finished.
    void drain();
    // Sends started and not yet finished.
    std::size_t pending() const;

private:
    struct Task;
    void reap_finished_locked();

    ThreadStarter starter_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::list<std::shared_ptr<Task>> tasks_;
    std::map<std::string, std::shared_ptr<Task>> last_by_key_;
};

// Drains every SenderThreads alive in the process; the program calls it before it exits.
void drain_all_senders();

}  // namespace velquin::platform
