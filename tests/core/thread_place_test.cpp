#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>
#include <vector>

#include "core/thread_place.hpp"

using namespace velquin;

namespace {

CoreSet cores_of(const std::vector<int>& cpus) {
    CoreSet set;
    for (int cpu : cpus) CPU_SET(cpu, &set.cpus);
    return set;
}

std::vector<int> list_of(const CoreSet& set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set.cpus)) cpus.push_back(cpu);
    return cpus;
}

// Parts lie apart while there are cores enough, in runs of neighbours as equal as can be; with
// more parts than cores each part has one core, in turn.
TEST(ThreadPlace, PartsOfTheCoresLieApart) {
    struct Case {
        std::vector<int> cores;
        int index, parts;
        std::vector<int> part;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 1, {0, 1, 2, 3}}, {{0, 1, 2, 3}, 0, 2, {0, 1}}, {{0, 1, 2, 3}, 1, 2, {2, 3}},
        {{4, 6, 9}, 0, 2, {4}},             {{4, 6, 9}, 1, 2, {6, 9}},    {{0, 1, 2, 3}, 2, 3, {2, 3}},
        {{5, 7}, 0, 3, {5}},                {{5, 7}, 1, 3, {7}},          {{5, 7}, 2, 3, {5}},
        {{3}, 1, 2, {3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_of(part_of(cores_of(c.cores), c.index, c.parts)), c.part)
            << "part " << c.index << " of " << c.parts << " of " << c.cores.size() << " cores";
}

CoreSet affinity_of(pthread_t thread) {
    CoreSet set;
    pthread_getaffinity_np(thread, sizeof(set.cpus), &set.cpus);
    return set;
}

// A thread that takes up the work keeps to its place, and follows it when it moves; the main
// thread, whose affinity stands for the process's, is left alone.
TEST(ThreadPlace, ThreadsKeepToTheirPlaceAndFollowItsMoves) {
    const CoreSet all = process_cores();
    if (all.count() < 2) GTEST_SKIP() << "needs two cores";
    ThreadPlace place;
    const CoreSet first = part_of(all, 0, 2), second = part_of(all, 1, 2);
    place.keep_here();  // nothing set yet: nothing changes
    EXPECT_EQ(affinity_of(pthread_self()), all);
    place.set(first);
    CoreSet seen_first, seen_second;
    std::thread worker([&] {
        place.keep_here();
        seen_first = affinity_of(pthread_self());
        place.set(second);
        place.keep_here();
        seen_second = affinity_of(pthread_self());
    });
    worker.join();
    EXPECT_EQ(seen_first, first);
    EXPECT_EQ(seen_second, second);
    place.keep_here();
    EXPECT_EQ(affinity_of(pthread_self()), all) << "the main thread was moved";
    EXPECT_EQ(process_cores(), all);
}

}  // namespace
