/*
 * Checks the sender threads, which run sends away from the calling thread: sends under one key go
 * out in the order given, while different keys do not wait for each other. The sends write to
 * variables of the test, so a test calls drain, or lets the object end, before it reads the final
 * result. Further cases are a send that throws, a thread that cannot be started, and a process
 * that exits with a send still under way.
 */
#include "platform/senders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <future>
#include <system_error>
#include <iostream>
#include <vector>

#include "platform/input_layers.hpp"
#include "platform/recording.hpp"
#include "wait_until.hpp"

namespace velquin::platform {
namespace {

using namespace std::chrono_literals;

TEST(Senders, SendsOfOneKeyKeepTheirOrderWhileOtherKeysRunFreely) {
    SenderThreads senders;
    // Keeps the first "w" send unfinished until the test opens it, so the order seen below does
    // not hang on timing.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& s) {
        std::lock_guard lock(m);
        order.push_back(s);
    };
    senders.run("w", [&] {
        opened.wait();  // a slow down
        note("w down");
    });
    senders.run("w", [&] { note("w up"); });
    std::promise<void> other_done;
    senders.run("a", [&] {
        note("a down");
        other_done.set_value();
    });
    // "a" is not held back by the blocked "w"
    ASSERT_EQ(other_done.get_future().wait_for(testing::kPatience), std::future_status::ready);
    // At least two, not exactly two: "a" sets its promise from inside its send and may still be
    // counted.
    EXPECT_GE(senders.pending(), 2u);  // both "w" sends wait behind the slow one
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, (std::vector<std::string>{"a down"}));
    }
    gate.set_value();
    senders.drain();
    EXPECT_EQ(senders.pending(), 0u);
    EXPECT_EQ(order, (std::vector<std::string>{"a down", "w down", "w up"}));
}

TEST(Senders, AFailingSendIsReportedAndTheNextOneStillRuns) {
    SenderThreads senders;
    std::atomic<bool> ran{false};
    ::testing::internal::CaptureStderr();
    // An exception that left a thread's function would end the whole process, so it has to be
    // caught and reported on the sender thread.
    senders.run("w", [] { throw FailSafeError(); });
    senders.run("w", [&] { ran = true; });
    // Comes before the capture ends, so that the report from the sender thread is in the text.
    senders.drain();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fail-safe triggered"), std::string::npos) << err;
    EXPECT_TRUE(ran);
}

// A thread starter that refuses while `refuse` is set, as the system does at its process limit.
ThreadStarter refusing_while(const std::atomic<bool>& refuse) {
    // Holds the flag by reference, so the flag must outlive the senders that keep this starter.
    return [&refuse](std::function<void()> body) {
        if (refuse) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        return std::thread(std::move(body));
    };
}

TEST(Senders, ASendThatGetsNoThreadIsReportedAndHoldsNothingUp) {
    std::atomic<bool> refuse{true};
    SenderThreads senders(refusing_while(refuse));
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> sent;
    std::mutex m;
    auto note = [&](std::string s) {
        // Copies s, because the send runs after note has returned; the vector, mutex and thread id
        // outlive it and are taken by reference.
        return [&, s] {
            std::lock_guard lock(m);
            sent.push_back(s + (std::this_thread::get_id() == caller ? " here" : " on a thread"));
        };
    };
    ::testing::internal::CaptureStderr();
    // Without a third argument a refused send is dropped, so this "w down" is missing from the
    // list below.
    senders.run("w", note("w down"));
    refuse = false;
    senders.run("w", note("w down"));  // not held back by the refused one
    refuse = true;
    senders.run("w", note("w up"), SenderThreads::IfRefused::send_here);
    const std::string err = ::testing::internal::GetCapturedStderr();
    senders.drain();
    EXPECT_EQ(senders.pending(), 0u);
    // The key up came after the key down that did go out, on the calling thread.
    EXPECT_EQ(sent, (std::vector<std::string>{"w down on a thread", "w up here"}));
    EXPECT_EQ(err,
              "key sender thread could not start (thread: Resource temporarily unavailable): not sent\n"
              "key sender thread could not start (thread: Resource temporarily unavailable): sent on the calling "
              "thread\n");
}

TEST(Senders, DestructionAndDrainAllWaitForEverySend) {
    std::atomic<int> done{0};
    {
        SenderThreads senders;
        // Three keys share the ten sends: "0" gets four, "1" and "2" three each.
        for (int i = 0; i < 10; ++i)
            senders.run(std::to_string(i % 3), [&] {
                std::this_thread::sleep_for(2ms);
                ++done;
            });
    }
    EXPECT_EQ(done, 10);

    SenderThreads kept;
    kept.run("x", [&] {
        std::this_thread::sleep_for(5ms);
        ++done;
    });
    // Reaches kept without being given it; 10 + 1 makes the 11 below.
    drain_all_senders();
    EXPECT_EQ(done, 11);
}

TEST(Senders, AProgramThatExitsWithoutDrainingStillFinishesItsSends) {
    // The exit happens in a child process, whose stderr is matched. The leaked object's destructor
    // never runs, and the 50 ms leave the send unfinished when exit is called.
    EXPECT_EXIT(
        {
            auto* leaked = new SenderThreads;
            leaked->run("w", [] {
                std::this_thread::sleep_for(50ms);
                std::cerr << "key up sent" << std::endl;
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "key up sent");
}

TEST(Senders, ScanCodeTapsOnSenderThreadsReachTheLogInOrder) {
    RecordingPlatform rec;
    SenderThreads senders;
    ScanCodeInput layer(rec);
    senders.run("w", [&] { layer.key_down("w"); });
    senders.run("w", [&] { layer.key_up("w"); });
    senders.drain();
    // Flag 0x8 marks a scan code and 0x2 a key up, hence 0xa for the release.
    EXPECT_EQ(rec.log_lines(), (std::vector<std::string>{"scan_code key_down w scan=0x11 flags=0x8", "scan_code pause 0.1",
                                                         "scan_code key_up w scan=0x11 flags=0xa", "scan_code pause 0.1"}));
}

}  // namespace
}  // namespace velquin::platform
