// The process-wide configuration copy. The instance lives for the whole process, so every
// test here shares one data folder (made below); ctest runs each test in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <thread>

#include "core/errors.hpp"
#include "tools/config.hpp"
#include "tools/config_reader.hpp"
#include "temp_data_dir.hpp"

namespace velquin {
namespace {

// Null until SetUp runs, so nothing at namespace scope may use it; the helpers below read it
// without a check and must be called from inside a test.
testing::TempDataDir* g_dir = nullptr;

class DataFolder : public ::testing::Environment {
public:
    void SetUp() override { g_dir = new testing::TempDataDir(); }
    void TearDown() override { delete g_dir; }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// so that the registration runs during static initialisation, before the tests start.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DataFolder);

// The file doubles as a marker. It gets into the folder through shared() or through the first
// test, so while it is absent no test in this process has made the instance by way of shared().
bool config_present() { return std::filesystem::exists(g_dir->path + "/config.json"); }

// The copy must come before the first instance() call, which reads the file and throws if it is
// missing. A file already there is kept, so what an earlier test saved is not put back to the
// shipped text.
Config& shared() {
    if (!config_present()) g_dir->copy_shipped("config.json");
    return Config::instance();
}

// Must run before anything has made the instance in this process.
TEST(Config, FailedFirstCallStoresNothingAndTheNextCallRetries) {
    // With several tests in one process, another may already have made the instance, and the
    // missing-file error could then no longer be provoked. Skipping keeps the result independent
    // of test order.
    if (config_present()) GTEST_SKIP() << "the shared copy may already exist in this process";
    try {
        Config::instance();
        FAIL() << "expected a missing-file error";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing data file: " + g_dir->path + "/config.json");
    }
    // The same call that threw must now succeed: a failed first call may leave neither a half-made
    // instance nor a remembered error behind.
    g_dir->copy_shipped("config.json");
    EXPECT_EQ(Config::instance().get_data("general/camera/camera_w"), 640);
}

TEST(Config, OneInstanceAndOneEditor) {
    Config& a = shared();
    EXPECT_EQ(&a, &Config::instance());
    EXPECT_EQ(&a.get_editor(), &Config::instance().get_editor());
}

TEST(Config, ChangesAreSeenAtOnceAndReachTheFileOnlyOnSave) {
    Config& config = shared();
    const std::string before = g_dir->read("config.json");
    config.get_editor().update("modules/body/mode", "equipment");
    // The number goes in as text; update converts it, which is why the re-read file is compared
    // with the number 0.25 further down.
    config.get_editor().update("events/nose_tracking/nose_box_centre_X", "0.25");
    EXPECT_EQ(Config::instance().get_data("modules/body/mode"), "equipment");
    EXPECT_EQ(g_dir->read("config.json"), before);

    // A save by one writer carries every earlier unsaved change with it.
    config.get_editor().update("modules/hand/dom_hand", "Left");
    config.get_editor().save();
    // A separate editor loads from disk, so these checks prove what save wrote and not what the
    // shared copy still holds in memory. The mode and the box centre were changed before the last
    // update and must arrive with it.
    ConfigEditor fresh;
    EXPECT_EQ(fresh.get_data("modules/hand/dom_hand"), "Left");
    EXPECT_EQ(fresh.get_data("modules/body/mode"), "equipment");
    EXPECT_EQ(fresh.get_data("events/nose_tracking/nose_box_centre_X"), 0.25);
}

TEST(Config, MissingPathAndNull) {
    Config& config = shared();
    EXPECT_THROW(config.get_data("modules/hand/no_such_key"), KeyError);
    config.get_editor().update("modules/body/gestures_max_pos_queue", "None");  // stays text
    EXPECT_EQ(config.get_data("modules/body/gestures_max_pos_queue"), "None");
    // The conversion fails before anything is stored, so the text "None" from the update above has
    // to survive.
    EXPECT_THROW(config.get_editor().update("modules/body/gestures_max_pos_queue", "[None][0]"), SyntaxError);
    // Not an evaluator: indexing a literal is refused and nothing changes.
    EXPECT_EQ(config.get_data("modules/body/gestures_max_pos_queue"), "None");
}

TEST(Config, FailedUpdateKeepsUnsavedChanges) {
    Config& config = shared();
    config.get_editor().update("handlers/eye_mode_switch/enable", "true");
    // The leaf key is missing although its parent exists. The failed call must not reload or roll
    // back the document, or the unsaved "enable" above would be lost.
    EXPECT_THROW(config.get_editor().update("handlers/eye_mode_switch/no_such_key", "1"), KeyError);
    EXPECT_EQ(config.get_data("handlers/eye_mode_switch/enable"), true);
}

TEST(Config, ReadersOnOtherThreadsWhileTheMainThreadWrites) {
    Config& config = shared();
    // Written before the readers start, so even their first reading begins with "window ", the
    // prefix they check for.
    config.get_editor().update("general/view/window_name", "window first");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                // The thread keeps its own value, so the type check and the prefix check judge one
                // and the same reading while the main thread goes on writing.
                Value v = Config::instance().get_data("general/view/window_name");
                if (!v.is_string() || v.get<std::string>().rfind("window ", 0) != 0) ++bad;
            }
        });
    // The titles are too long for the usual in-place string storage, so each update replaces heap
    // memory. A reader that looked without synchronisation could meet text being freed.
    for (int i = 0; i < 2000; ++i)
        config.get_editor().update("general/view/window_name",
                                   "window " + std::to_string(i) + " with a title long enough to allocate");
    // The readers loop until this flag is set, so it must come before the joins; the count is
    // compared once no thread can change it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
}

// What a reading gave: the value, or the kind of error and its message.
std::string outcome(const std::function<Value()>& read) {
    // Turning both results and errors into text lets one comparison cover the two. Errors of other
    // kinds are not caught and fail the test.
    try {
        return "value " + read().dump();
    } catch (const TypeError& e) {
        return std::string("TypeError ") + e.what();
    } catch (const ValueError& e) {
        return std::string("ValueError ") + e.what();
    } catch (const KeyError& e) {
        return std::string("KeyError ") + e.what();
    }
}

// The shared copy's reader reads each value where the copy holds it; what it answers, and how it
// refuses, is what a reader of the same document gives, and it sees a change at once.
TEST(Config, TheSharedReaderAnswersAsAReaderOfTheSameDocument) {
    Config& config = shared();
    const Value section = Value::parse(
        R"({"n": 0.5, "seven": 7, "f": 2.5, "b": true, "t": "short", "long": "a text longer than any short one",
            "list": [1], "none": null})");
    // An empty path means the root, so the section becomes a top-level member beside the shipped
    // ones.
    config.get_editor().add("", section, "reader_test");
    // This document holds nothing but the section, under the same name, so the same paths work on
    // both readers and their error messages can be compared word for word.
    const ConfigReader document = document_config_reader({{"reader_test", section}});
    using Read = std::function<Value(const ConfigReader&)>;
    // The rows carry no expected values; they pin that the two readers agree. They cover plain
    // readings, values outside a range (7 against 0 to 1, and against 0 to 5), wrong types, a path
    // that goes on below the number 7, and an empty key between two slashes.
    const std::pair<const char*, Read> reads[] = {
        {"number", [](const ConfigReader& c) { return Value(c.number("reader_test/n")); }},
        {"number out of range", [](const ConfigReader& c) { return Value(c.number("reader_test/seven", 0, 1)); }},
        {"number of a text", [](const ConfigReader& c) { return Value(c.number("reader_test/t")); }},
        {"integer", [](const ConfigReader& c) { return Value(c.integer("reader_test/seven")); }},
        {"integer out of range", [](const ConfigReader& c) { return Value(c.integer("reader_test/seven", 0, 5)); }},
        {"integer of a fraction", [](const ConfigReader& c) { return Value(c.integer("reader_test/f")); }},
        {"integer of null", [](const ConfigReader& c) { return Value(c.integer("reader_test/none")); }},
        {"truth value", [](const ConfigReader& c) { return Value(c.boolean("reader_test/b")); }},
        {"truth value of a list", [](const ConfigReader& c) { return Value(c.boolean("reader_test/list")); }},
        {"text", [](const ConfigReader& c) { return Value(c.text("reader_test/t")); }},
        {"long text", [](const ConfigReader& c) { return Value(c.text("reader_test/long")); }},
        {"text of a number", [](const ConfigReader& c) { return Value(c.text("reader_test/n")); }},
        {"missing member", [](const ConfigReader& c) { return Value(c.number("reader_test/absent")); }},
        {"through a number", [](const ConfigReader& c) { return Value(c.integer("reader_test/seven/x")); }},
        {"missing section", [](const ConfigReader& c) { return Value(c.text("no_section/t")); }},
        {"empty key", [](const ConfigReader& c) { return Value(c.boolean("reader_test//b")); }},
    };
    for (const auto& [what, read] : reads) {
        SCOPED_TRACE(what);
        EXPECT_EQ(outcome([&] { return read(shared_config()); }), outcome([&] { return read(document); }));
    }
    // No save and no new reader come between the change and the reading, so the shared reader must
    // look into the live copy.
    config.get_editor().update("reader_test/n", "0.75");
    EXPECT_EQ(shared_config().number("reader_test/n"), 0.75);
}

}  // namespace
}  // namespace velquin
