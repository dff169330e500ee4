#include "platform/senders.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <set>

namespace velquin::platform {

struct SenderThreads::Task {
    std::thread thread;
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    std::atomic<bool> over{false};
};

namespace {
// Never destroyed: a sender held by a process-wide object (dictation's keyboard handler, held by
// the speech assistant) may go after the statics made before it, during exit.
std::mutex& registry_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<SenderThreads*>& registry() {
    static auto* r = new std::set<SenderThreads*>;
    return *r;
}

void report(const char* what) {
    std::cerr << "key sender thread failed: " << what << std::endl;
}

// Runs a send, reporting what it throws.
void guarded(const std::function<void()>& send) {
    try {
        send();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown exception");
    }
}
}  // namespace

SenderThreads::SenderThreads(ThreadStarter starter)
    : starter_(starter ? std::move(starter) : [](std::function<void()> body) { return std::thread(std::move(body)); }) {
    std::lock_guard lock(registry_mutex());
    registry().insert(this);
    // A program that forgets to drain still lets its sends finish before it goes; registered
    // after the registry exists, so it runs before the registry is destroyed.
    static const bool hooked = (std::atexit([] { drain_all_senders(); }), true);
    (void)hooked;
}

SenderThreads::~SenderThreads() {
    {
        std::lock_guard lock(registry_mutex());
        registry().erase(this);
    }
    drain();
}

void SenderThreads::reap_finished_locked() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if ((*it)->over) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = last_by_key_.begin(); it != last_by_key_.end();)
        it = it->second->over ? last_by_key_.erase(it) : std::next(it);
}

void SenderThreads::run(const std::string& order_key, std::function<void()> send, IfRefused if_refused) {
    std::shared_future<void> before;
    std::string refusal;
    {
        std::lock_guard lock(mutex_);
        reap_finished_locked();
        auto task = std::make_shared<Task>();
        if (auto it = last_by_key_.find(order_key); it != last_by_key_.end()) before = it->second->done;
        Task* raw = task.get();
        try {
            // Its end takes mutex_, so it cannot finish before it is registered below.
            task->thread = starter_([this, raw, before, send] {
                if (before.valid()) before.wait();
                guarded(send);
                raw->finished.set_value();
                std::lock_guard lock(mutex_);
                raw->over = true;
                idle_.notify_all();
            });
            // Only a send that got its thread is waited for, by later sends of its key and by drain.
            last_by_key_[order_key] = task;
            tasks_.push_back(task);
            return;
        } catch (const std::exception& e) {
            refusal = e.what();
        } catch (...) {
            refusal = "unknown error";
        }
    }
    std::cerr << "key sender thread could not start (" << refusal << "): "
              << (if_refused == IfRefused::send_here ? "sent on the calling thread" : "not sent") << std::endl;
    if (if_refused == IfRefused::drop) return;
    if (before.valid()) before.wait();
    guarded(send);
}

void SenderThreads::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        for (const auto& t : tasks_)
            if (!t->over) return false;
        return true;
    });
    reap_finished_locked();
}

std::size_t SenderThreads::pending() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& t : tasks_) n += t->over ? 0 : 1;
    return n;
}

void drain_all_senders() {
    std::lock_guard lock(registry_mutex());
    for (auto* s : registry()) s->drain();
}

}  // namespace velquin::platform
