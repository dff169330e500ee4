// The base editor: finding files, slash paths, update/add rules, saving, malformed files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "core/errors.hpp"
#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/in_air_keyboard_editor.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "temp_data_dir.hpp"
#include "wait_until.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

// "a/b" is an empty map for lookups that fail inside one, and "iteration" stands beside
// "iteration_order" to show that the exemption needs the exact key. Several tests compare the file
// with this text byte for byte.
const char* kConfig = R"({
    "general": {
        "view": {
            "window_name": "Velquin",
            "show_mode_name": true
        }
    },
    "a": {
        "b": {}
    },
    "iteration": {
        "x": 1
    },
    "iteration_order": {
        "x": 1
    }
})";

class EditorTest : public ::testing::Test {
protected:
    // The folder is a member and so exists before SetUp runs; each test starts from this file and
    // may overwrite it.
    void SetUp() override { dir.write("config.json", kConfig); }
    testing::TempDataDir dir;
};

// Accepts E and anything derived from it, as long as the message matches. An exception of another
// type is not caught and fails the test.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST_F(EditorTest, MissingOrWronglyNamedFile) {
    expect_error<FileNotFoundError>([] { JSONEditor("absent.json"); },
                                    "Missing data file: " + dir.path + "/absent.json");
    // The file exists, yet it is reported as missing: the ending has to be ".json" in lower case.
    dir.write("upper.JSON", "{}");
    expect_error<FileNotFoundError>([] { JSONEditor("upper.JSON"); },
                                    "Missing data file: " + dir.path + "/upper.JSON");
    std::filesystem::create_directory(dir.path + "/folder.json");
    EXPECT_THROW(JSONEditor("folder.json"), RuntimeError);
    // Names that are there but cannot be read are told as such, at once.
    std::filesystem::create_symlink("loop.json", dir.path + "/loop.json");
    expect_error<RuntimeError>([] { JSONEditor("loop.json"); },
                               "Cannot read data file " + dir.path + "/loop.json: Too many levels of symbolic links");
    // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be found
    // out without waiting for one, or this test would hang.
    ASSERT_EQ(::mkfifo((dir.path + "/fifo.json").c_str(), 0600), 0);
    expect_error<RuntimeError>([] { JSONEditor("fifo.json"); },
                               "Cannot read data file " + dir.path + "/fifo.json: not a regular file");
}

TEST_F(EditorTest, DataFolderComesFromTheOverrideThenTheEnvironment) {
    EXPECT_EQ(get_data_path(), dir.path);
    // The path is tidied as text: "sub" does not exist, and both the detour through it and the
    // last slash disappear.
    set_data_path(dir.path + "/sub/../");
    EXPECT_EQ(get_data_path(), dir.path);
    // While an override is set the environment is not consulted, so it must be cleared before the
    // variable can take effect.
    set_data_path(std::nullopt);
    setenv("VELQUIN_DATA_DIR", dir.path.c_str(), 1);
    EXPECT_EQ(get_data_path(), dir.path);
    // With neither source left, the folder is "data" beside the running executable, whatever the
    // working directory is.
    unsetenv("VELQUIN_DATA_DIR");
    EXPECT_EQ(get_data_path(), std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/data");
}

TEST_F(EditorTest, SlashPaths) {
    ConfigEditor editor;
    EXPECT_EQ(editor.get_data("general/view/window_name"), "Velquin");
    // A leading, trailing or doubled slash makes an empty key, which no map here has. The other
    // rows miss a member, step into an empty map or go on below a text. Reading and updating must
    // fail alike, so update never creates a member.
    for (const char* missing : {"", "general/", "/general", "general//view", "general/nope", "a/b/c",
                                "general/view/window_name/deeper", "nope/view"}) {
        SCOPED_TRACE(missing);
        expect_error<KeyError>([&] { editor.get_data(missing); }, "JSON path does not exist");
        expect_error<KeyError>([&] { editor.update(missing, "1"); }, "JSON path does not exist");
    }
    // Empty parts are kept, the last one included, so "general/" is a different path from
    // "general".
    EXPECT_EQ(split_path("a//b/"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST_F(EditorTest, HandsOutTheLiveDocument) {
    ConfigEditor editor;
    // Writes through the returned reference, with no update or add call, and the save has to pick
    // it up.
    editor.get_data("general")["added"] = 3;
    editor.save();
    EXPECT_EQ(ConfigEditor().get_data("general/added"), 3);
}

// A record handed out stays the document's own while members are added beside it (with storage
// that moved its members on growth, the write below went to freed memory).
TEST_F(EditorTest, LiveRecordsOutliveAddsBesideThem) {
    dir.write("config.json", R"({"modules": {"body": {"mode": "m"}}, "body_gestures": {
        "extremity_triggers": {"t": {"activated": true}}, "exercises": {"m": {}}}})");
    ConfigEditor editor;
    // The reference and the pointer are taken before the additions on purpose: 40 members then
    // arrive beside each of the two records, enough to make growing storage move several times.
    Value& body = editor.get_data("modules/body");
    Value* trigger = editor.get_activated_gestures("extremity_triggers").at("t");
    for (int i = 0; i < 40; ++i) {
        editor.add("modules", i, "added_" + std::to_string(i));
        editor.add("body_gestures/extremity_triggers", Value{{"activated", false}}, "u" + std::to_string(i));
    }
    body["mode"] = "written";
    (*trigger)["activated"] = false;
    // The same address shows that the record did not move; the value checks show that the write
    // reached the document and not a stale copy.
    EXPECT_EQ(&editor.get_data("modules/body"), &body);
    EXPECT_EQ(editor.get_data("modules/body/mode"), "written");
    // "t" was switched off through the old pointer and the added members were off from the start,
    // so nothing may be left.
    EXPECT_TRUE(editor.get_activated_gesture_names("extremity_triggers").empty());
    editor.save();
    EXPECT_EQ(ConfigEditor().get_data("modules/body/mode"), "written");
}

TEST_F(EditorTest, WhichMapsUpdateMayReplace) {
    dir.write("events.json", R"({"e": {"type": "T", "args": {}, "triggers": {}, "bodypart_names_to_type": {}}})");
    dir.write("mode_controller.json", R"({"modes": {"m": []}, "iteration_order": {"m": "m"}, "current_mode": "m"})");
    struct Row {
        // A factory and not an editor, so that each row starts from the file and an allowed
        // replacement does not reach the next row.
        std::function<std::unique_ptr<JSONEditor>()> make;
        const char* path;
        const char* value;
        bool allowed;
    };
    auto config = [] { return std::make_unique<ConfigEditor>(); };
    auto events = [] { return std::make_unique<EventEditor>(); };
    auto modes = [] { return std::make_unique<ModeEditor>(); };
    // Only maps are protected. A text may be replaced by a map, but in the configuration and mode
    // editors a map may not be replaced, even by a number, unless its key is "iteration_order".
    // The event editor lets whole events and their args be replaced.
    const Row rows[] = {
        {config, "general", "{}", false},
        {config, "general/view", "5", false},
        {config, "iteration", "{}", false},  // only a key equal to "iteration_order" is exempt
        {config, "iteration_order", "{'y': 2}", true},
        {config, "general/view/window_name", "{'x': 1}", true},  // a map may replace a non-map
        {events, "e", "{'type': 'U', 'args': {}, 'triggers': {}, 'bodypart_names_to_type': {}}", true},
        {events, "e/args", "{'k': [1, 2]}", true},
        {modes, "iteration_order", "{'m': 'm'}", true},
        {modes, "modes", "{}", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " <- " + row.value);
        auto editor = row.make();
        // A copy and not a reference, or the comparison after a refusal would hold the document
        // against itself.
        Value before = editor->get_all_data();
        if (row.allowed) {
            editor->update(row.path, row.value);
            // The expected value goes through the same conversion from text that update applies,
            // so the literals need not be written out a second time as JSON.
            EXPECT_EQ(editor->get_data(row.path), JSONEditor::_to_correct_type(Value(row.value)));
        } else {
            expect_error<RuntimeWarning>([&] { editor->update(row.path, row.value); },
                                         "Cannot update as path leads to a JSONobject, not an attribute. To "
                                         "change an entire JSON object, you need to do it manually: ");
            EXPECT_EQ(editor->get_all_data(), before);
        }
    }
}

TEST_F(EditorTest, FailedUpdateKeepsEveryUnsavedChange) {
    ConfigEditor editor;
    editor.update("general/view/window_name", "Other");
    // One path fails at its last key and the other at its first; neither may undo the earlier
    // change or leave new members behind.
    EXPECT_THROW(editor.update("general/view/no_such_key", "1"), KeyError);
    EXPECT_THROW(editor.update("no/such/path", "1"), KeyError);
    EXPECT_EQ(editor.get_data("general/view/window_name"), "Other");
    EXPECT_FALSE(editor.get_data("general/view").contains("no_such_key"));
    // The conversion comes first: a bad literal fails as such, even on a missing path.
    EXPECT_THROW(editor.update("no/such/path", "[1,"), SyntaxError);
}

TEST_F(EditorTest, UpdateStoresValuesThatAreNotTextAsTheyAre) {
    ConfigEditor editor;
    // Conversion is for text. A boolean or a list goes in unchanged, and the new value need not
    // have the type of the old one; the text "false" further down does become a boolean.
    editor.update("general/view/show_mode_name", false);
    EXPECT_TRUE(editor.get_data("general/view/show_mode_name").is_boolean());
    editor.update("general/view/show_mode_name", Value::parse("[80, 200]"));
    EXPECT_EQ(editor.get_data("general/view/show_mode_name"), Value::parse("[80, 200]"));
    editor.update("general/view/show_mode_name", "false");
    EXPECT_EQ(editor.get_data("general/view/show_mode_name"), false);
}

TEST_F(EditorTest, Add) {
    ConfigEditor editor;
    editor.add("general", 1, "new");
    editor.add("general", "5", "text");  // unconverted
    editor.add("", Value::array(), "root_member");
    editor.add("general", 2, "view");  // replaces in place, even a map
    const Value& general = editor.get_data("general");
    std::vector<std::string> keys;
    // "view" was written last but keeps its first place, since replacing a member does not move
    // it.
    for (auto it = general.begin(); it != general.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"view", "new", "text"}));
    EXPECT_EQ(general["new"], 1);
    EXPECT_EQ(general["text"], "5");
    EXPECT_EQ(general["view"], 2);
    EXPECT_TRUE(editor.get_data("root_member").is_array());
    // A parent that is missing is a KeyError; one that exists but holds a number, as "general/new"
    // does, is a TypeError.
    EXPECT_THROW(editor.add("general/nope", 1, "k"), KeyError);
    EXPECT_THROW(editor.add("general/new", 1, "k"), TypeError);
}

TEST_F(EditorTest, DynamicUpdateIsAlwaysRefused) {
    ConfigEditor editor;
    expect_error<RuntimeWarning>([&] { editor.dynamic_update("general/view/window_name", "x"); },
                                 "The file you are trying to update does not support dynamic update, try "
                                 "using the .update() method");
    EXPECT_EQ(editor.get_data("general/view/window_name"), "Velquin");
}

TEST_F(EditorTest, SaveReplacesTheFileWholeAndLeavesNothingBesideIt) {
    ConfigEditor editor;
    editor.update("general/view/window_name", "caf\xc3\xa9");
    editor.save();
    EXPECT_NE(dir.read("config.json").find("\"caf\\u00e9\""), std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++files;
    // The one file is config.json itself, so whatever the save wrote beside it must be gone when
    // it returns.
    EXPECT_EQ(files, 1u);

    // Text that could not be saved is refused when it is handed in; a document that cannot be
    // written leaves the file as it was.
    EXPECT_THROW(editor.update("general/view/window_name", "\xc3"), ValueError);
    EXPECT_THROW(editor.add("general", Value::parse(R"(["ok"])"), "\xc3"), ValueError);
    const std::string before = dir.read("config.json");
    // Goes round the check in update by writing through the live reference, so the save itself has
    // to refuse the text, and before it touches the file.
    editor.get_data("general/view/window_name") = "\xc3";
    EXPECT_THROW(editor.save(), ValueError);
    EXPECT_EQ(dir.read("config.json"), before);
}

// What the reader would refuse is never written: nesting beyond its 500 levels, an integer
// beyond its range, and, in a "set" editor, a list that a set cannot hold.
TEST_F(EditorTest, SaveRefusesWhatWouldNotLoadAgain) {
    std::string deep = "0", steps;
    // Builds 199 maps around the 0 and, alongside, the path that leads through them to the
    // innermost value.
    for (int i = 0; i < 199; ++i) deep = "{'k': " + deep + "}", steps += "/k";
    // 3 + 199 levels per update: 400 loads, 599 would not, nor 40 201 (as deep as the writer
    // once recursed to a crash); both are refused with the message of the reader's limit.
    for (int updates : {2, 3, 202}) {
        SCOPED_TRACE(updates);
        dir.write("config.json", kConfig);
        ConfigEditor editor;
        std::string path = "general/view/window_name";
        // The path grows after each update, so the next one replaces the innermost value of the
        // last and the depths add up instead of overwriting each other.
        for (int i = 0; i < updates; ++i, path += steps) editor.update(path, deep);
        if (updates == 2) {
            editor.save();
            EXPECT_EQ(ConfigEditor().get_all_data(), editor.get_all_data());
        } else {
            expect_error<ValueError>([&] { editor.save(); },
                                     "Cannot save " + editor.path + ": nesting too deep at line 502 column 2010");
            EXPECT_EQ(dir.read("config.json"), kConfig);
        }
    }
    ConfigEditor editor;
    // A 64-bit unsigned maximum does not fit a signed 64-bit integer. Update accepts it, and the
    // save refuses it.
    editor.update("general/view/window_name", Value(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_THROW(editor.save(), ValueError);
    EXPECT_EQ(dir.read("config.json"), kConfig);

    const std::string modes = R"({"modes": {"m": []}, "iteration_order": {}, "current_mode": "m"})";
    dir.write("mode_controller.json", modes);
    ModeEditor mode_editor;
    // Put straight into the live document, past the conversion that loading applies, so the save
    // has to find the inner list by itself.
    mode_editor.get_all_data()["extra"] = Value::parse("[[1]]");
    EXPECT_THROW(mode_editor.save(), ValueError);
    EXPECT_EQ(dir.read("mode_controller.json"), modes);
}

// A value built in code may be nested far deeper than any file: update and add take it as deep
// as the writer writes, and refuse deeper with the writer's message, before copying it.
TEST_F(EditorTest, UpdateAndAddTakeValuesAsDeepAsTheWriterWrites) {
    // Wraps 0 in the given number of lists, so nested(2) is [[0]]. It works from the inside out
    // and moves the value each time, so nothing deep is copied while building.
    auto nested = [](int levels) {
        Value v = 0;
        for (int i = 0; i < levels; ++i) {
            Value outer = Value::array();
            outer.push_back(std::move(v));
            v = std::move(outer);
        }
        return v;
    };
    ConfigEditor editor;
    // The limit is for the value alone. It is accepted at its full depth although the path already
    // lies several maps down; this test does not save the result.
    editor.update("general/view/window_name", nested(MAX_NESTING));
    editor.add("general", nested(MAX_NESTING), "deepest");
    EXPECT_EQ(editor.get_data("general/deepest"), nested(MAX_NESTING));
    std::string message;
    // The message is taken from the writer, one level past the limit, so the refusals below are
    // held against its real wording.
    try {
        (void)write_json(nested(MAX_NESTING + 1));
    } catch (const ValueError& e) {
        message = e.what();
    }
    // If the writer had not refused, the message would be empty and the comparisons below would
    // mean nothing, so the test stops here.
    ASSERT_NE(message.find("nesting too deep at line"), std::string::npos) << message;
    // Deep enough that a copy made by recursion could exhaust the stack. The writer stops at the
    // same bracket as for one level too many, so the message is the same.
    const Value deepest = nested(85000);
    expect_error<ValueError>([&] { editor.update("general/view/window_name", deepest); }, message);
    expect_error<ValueError>([&] { editor.add("general", deepest, "k"); }, message);
    // After the refusals the earlier value is still in place, and the refused key was not created.
    EXPECT_EQ(editor.get_data("general/view/window_name"), nested(MAX_NESTING));
    EXPECT_FALSE(editor.get_data("general").contains("k"));
}

// A save killed part-way leaves its temporary; the next save of that file removes it, but not
// another file's, nor one a save in progress holds.
TEST_F(EditorTest, SaveRemovesStaleTemporariesOfItsOwnFile) {
    // Both names have the form of this file's own temporaries, with six characters at the end; the
    // locked one must be spared. The others belong to another file, have seven characters at the
    // end, or lack the form altogether.
    const std::string stale = ".config.json" + std::string(SAVING_INFIX) + "Ab12Cd";
    const std::string in_use = ".config.json" + std::string(SAVING_INFIX) + "Ef34Gh";
    const std::string others[] = {".events.json" + std::string(SAVING_INFIX) + "Ab12Cd",
                                  ".config.json" + std::string(SAVING_INFIX) + "Ab12Cd7", "config.json.bak"};
    for (const auto& name : {stale, in_use, others[0], others[1], others[2]}) dir.write(name, "partial");
    // The lock marks the file as in use. A flock lock belongs to the open file and not to the
    // process, so it shuts out the save below even though that runs in this same process. It ends
    // when the descriptor is closed, hence the close after the save.
    int held = ::open((dir.path + "/" + in_use).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ConfigEditor().save();
    ::close(held);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) files.insert(entry.path().filename());
    // Just the unlocked temporary with the exact form is gone; the four other files are still
    // there.
    EXPECT_EQ(files, (std::set<std::string>{"config.json", in_use, others[0], others[1], others[2]}));
}

// Other saves of the same file, in other processes and threads, each sweeping stale
// temporaries, never take away the temporary a save is writing.
TEST_F(EditorTest, ConcurrentSavesOfOneFileAllSucceed) {
    // Makes 4 times 2 times 150, that is 1200 saves of one file, enough for the sweeps and the
    // writes to overlap.
    constexpr int kProcesses = 4, kThreads = 2, kSaves = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The children are forked while this test has started no threads of its own; each child
        // starts its threads afterwards.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::atomic<int> failures = 0;
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    // Each thread has its own editor, so the threads share the file but no
                    // document in memory.
                    ConfigEditor editor;
                    for (int i = 0; i < kSaves; ++i) {
                        try {
                            // p * 10 + t gives each thread its own value, from w0 to w31, so the
                            // saves do not all write the same bytes.
                            editor.update("general/view/window_name", Value("w" + std::to_string(p * 10 + t)));
                            editor.save();
                        } catch (const std::exception& e) {
                            // Failures are counted, but only the first in each process is printed,
                            // which keeps the output readable.
                            if (failures++ == 0) std::fprintf(stderr, "save failed: %s\n", e.what());
                        }
                    }
                });
            // The child then leaves through _exit, so it neither goes on with the parent's tests
            // nor runs exit handlers. Its exit status is how a failure reaches the parent.
            for (auto& thread : threads) thread.join();
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so WIFEXITED is tested first; a crash
        // counts as a failure too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process had a failed save";
    }
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) files.insert(entry.path().filename());
    // Once all the processes have ended, no temporary may be left over.
    EXPECT_EQ(files, std::set<std::string>{"config.json"});
    // Which save came last is not known, so only the first letter is checked. The starting value
    // "Velquin" would fail here.
    EXPECT_EQ(ConfigEditor().get_data("general/view/window_name").get<std::string>()[0], 'w');
}

// Something that is no regular file but has a temporary's name is left alone, unopened.
TEST_F(EditorTest, SaveGoesOnPastAFifoNamedLikeATemporary) {
    // The six characters at the end make the name look like one of this file's temporaries, so the
    // sweep does consider it.
    const std::string fifo = dir.path + "/.config.json" + SAVING_INFIX + "Fifo01";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ConfigEditor editor;
    editor.update("general/view/window_name", "after");
    // The save runs on another thread so that a hang shows up as a timeout and not as a test that
    // never ends.
    auto save = std::async(std::launch::async, [&] { editor.save(); });
    // The future from std::async waits for its thread when destroyed, so a blocked save has to be
    // released even after the failure is recorded. Opening the write end frees a reader stuck in
    // open; O_NONBLOCK makes that call fail at once if nobody is reading.
    if (save.wait_for(testing::kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "the save hangs on the FIFO";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go
    }
    // Waits for the save to finish and passes on any exception it threw, so the file is read only
    // after a successful save.
    save.get();
    EXPECT_EQ(ConfigEditor().get_data("general/view/window_name"), "after");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(EditorTest, ListConversions) {
    dir.write("lists.json", R"({"a": ["x", "x", "y"], "b": {"c": [1, [2]]}})");
    // "tuple" keeps repeated items, their order and lists inside lists.
    JSONEditor tuples("lists.json", false, "tuple");
    EXPECT_EQ(tuples.get_data("a"), Value::parse(R"(["x", "x", "y"])"));
    // A separate file without inner lists, since a set could not be loaded from the first one.
    dir.write("flat.json", R"({"a": ["x", "x", "y", 1, 1.0]})");
    JSONEditor sets("flat.json", false, "set");
    // Repeats are dropped and the first of each stays in its place. 1 and 1.0 count as equal, so
    // one number is left of the two.
    EXPECT_EQ(sets.get_data("a"), Value::parse(R"(["x", "y", 1])"));
    EXPECT_THROW(JSONEditor("lists.json", false, "set"), TypeError);  // a set cannot hold a list
    // An unknown conversion name is refused with the same kind of error as a list that does not
    // fit.
    EXPECT_THROW(JSONEditor("lists.json", false, "frozenset"), TypeError);
}

// Malformed files fail at load with the file and the problem named, and are never written.
TEST_F(EditorTest, MalformedFiles) {
    // The problem is a part of the message and not the whole, so a row pins what is reported
    // without fixing the full wording.
    struct Row {
        const char* file;
        std::function<void()> load;
        const char* content;
        const char* problem;
    };
    auto config = [] { ConfigEditor(); };
    auto gestures = [] { GestureEditor(); };
    auto events = [] { EventEditor(); };
    auto modes = [] { ModeEditor(); };
    auto keyboard = [] { InAirKeyboardEditor(); };
    // Besides syntax and missing members, the rows cover values that parse but cannot be used. A
    // height of 4294967336 is 2 to the 32nd plus 40 and would pass as 40 if cut to 32 bits; a
    // colour part of 256 is one above the limit; a font size of 1 is refused for not being
    // fractional. Names must also point at something that exists: modes, keys and layouts.
    const Row rows[] = {
        {"config.json", config, "{\"general\": ", "expecting a value at line 1 column 13"},
        {"config.json", config, "\xEF\xBB\xBF{}", "byte-order mark"},
        {"config.json", config, "[]", "must be a JSON object"},
        {"gestures.json", gestures, R"({"hand": {"g": {"index_pinched": 1}}})", "\"hand/g\": primitive \"index_pinched\""},
        {"gestures.json", gestures, R"({"hand": []})", "section \"hand\""},
        {"events.json", events, R"({"e": {"type": "T", "args": {}, "bodypart_names_to_type": {}}})",
         "event \"e\" lacks \"triggers\""},
        {"events.json", events,
         R"({"e": {"type": "T", "args": {}, "triggers": {"click": ["Mouse"]}, "bodypart_names_to_type": {}}})",
         "trigger \"click\" must be a pair"},
        {"mode_controller.json", modes, R"({"modes": {}, "iteration_order": {}})", "missing \"current_mode\""},
        {"mode_controller.json", modes, R"({"modes": {"m": [["e"]]}, "iteration_order": {}, "current_mode": "m"})",
         "mode \"m\" must be a list of event names"},
        {"in_air_keyboard.json", keyboard, R"({"layouts": {}, "holdable_special_keys": [], "keys": {}})",
         "\"layouts\" must be an object with a layout"},
        {"in_air_keyboard.json", keyboard, R"({"layouts": {"l": []}, "holdable_special_keys": []})", "missing \"keys\""},
        {"mode_controller.json", modes, R"({"modes": {"m": []}, "iteration_order": {}, "current_mode": "n"})",
         "current_mode names no mode: n"},
        {"mode_controller.json", modes, R"({"modes": {"m": []}, "iteration_order": {"m": "n"}, "current_mode": "m"})",
         "iteration_order/m names no mode: n"},
        {"mode_controller.json", modes,
         R"({"modes": {"m": []}, "iteration_order": {}, "current_mode": "m", "x": {"y": [{"z": 1}]}})",
         "x/y: unhashable type: 'dict'"},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"b": {"x": 1, "y": 2}}})",
         "layout \"l\" names no key: \"a\""},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 1e300, "y": 2}}})",
         "key \"a\": \"x\" must be a number"},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 1, "y": 2, "height": 4294967336}}})",
         "key \"a\": \"height\" must be a whole number"},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 1, "y": 2, "font_size": 1}}})",
         "key \"a\": \"font_size\" must be a fractional number"},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 1, "y": 2, "bg_colour": [0, 0, 256]}}})",
         "key \"a\": \"bg_colour\" must be three whole numbers from 0 to 255"},
        {"in_air_keyboard.json", keyboard,
         R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [],
             "keys": {"a": {"x": 1, "y": 2, "action": ["switch_layout", ["m"]]}}})",
         "key \"a\": \"switch_layout\" names no layout: [\"m\"]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        dir.write(row.file, row.content);
        try {
            row.load();
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {  // a value error; a type error for what a set cannot hold
            std::string message = e.what();
            // With 0 as the start position, rfind matches at the very beginning or not at all, so
            // the message must open with the full path of the file.
            EXPECT_EQ(message.rfind("Malformed data file " + dir.path + "/" + row.file + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(row.problem), std::string::npos) << message;
        }
        // The file must hold exactly the bytes written above: a failed load neither repairs nor
        // rewrites it.
        EXPECT_EQ(dir.read(row.file), row.content);
    }
}

TEST_F(EditorTest, RepeatedMemberNameKeepsItsFirstPlace) {
    dir.write("config.json", R"({"a": 1, "b": 2, "a": 3})");
    ConfigEditor editor;
    editor.save();
    // The later value 3 wins but stands where "a" first appeared, before "b". The text also pins
    // the layout of a save: four spaces of indentation and no newline at the end.
    EXPECT_EQ(dir.read("config.json"), "{\n    \"a\": 3,\n    \"b\": 2\n}");
}

}  // namespace
}  // namespace velquin
