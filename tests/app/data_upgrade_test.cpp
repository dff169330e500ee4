// A kept data folder meets a newer build: the values nobody changed follow the shipped files, the
// user's own (and those the program wrote on the user's behalf) stay, and the start says what
// stayed against a shipped change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "core/errors.hpp"
#include "speech_module/ask_lirra.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "tools/config_checks.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_upgrade.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {
namespace {

namespace fs = std::filesystem;
using data_upgrade::Before;
using data_upgrade::merge;
using data_upgrade::State;

Value json(const char* text) { return read_json(text); }

std::string project_file(const std::string& name) {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MergeCase {
    const char* what;
    const char* user;
    const char* applied;  // what the user's file was last brought up to
    const char* shipped;
    const char* result;
    std::vector<std::string> kept;
};

// Each value of the user's file against what it was brought up to and what is shipped now.
TEST(DataUpgrade, EachValueFollowsTheShippedFileUnlessTheUserChangedIt) {
    const MergeCase cases[] = {
        {"unchanged values follow",
         R"({"a": 1, "b": {"c": 2}})",
         R"({"a": 1, "b": {"c": 2}})",
         R"({"a": 5, "b": {"c": 6}})",
         R"({"a": 5, "b": {"c": 6}})",
         {}},
        {"a changed value stays, told only where the shipped one changed too",
         R"({"a": 2, "b": 9})",
         R"({"a": 1, "b": 3})",
         R"({"a": 5, "b": 3})",
         R"({"a": 2, "b": 9})",
         {"a"}},
        {"a new setting comes in its place",
         R"({"a": 1, "z": 0})",
         R"({"a": 1, "z": 0})",
         R"({"a": 1, "n": {"m": 1}, "z": 0})",
         R"({"a": 1, "n": {"m": 1}, "z": 0})",
         {}},
        {"a setting no longer shipped goes, unless the user changed it",
         R"({"a": 1, "b": 2, "c": {"d": 7, "e": 1}})",
         R"({"a": 1, "b": 3, "c": {"d": 4, "e": 1}})",
         R"({"a": 1})",
         R"({"a": 1, "b": 2, "c": {"d": 7}})",
         {"b", "c/d"}},
        {"the user's own stay",
         R"({"a": 1, "mine": {"x": 1}, "m": [1]})",
         R"({"a": 1})",
         R"({"a": 2})",
         R"({"a": 2, "mine": {"x": 1}, "m": [1]})",
         {}},
        {"what the user removed stays removed",
         R"({"a": 1})",
         R"({"a": 1, "b": 2, "o": {"p": 1}})",
         R"({"a": 1, "b": 3, "o": {"p": 2}})",
         R"({"a": 1})",
         {"b", "o"}},
        {"a list is one value", R"({"l": [1, 2]})", R"({"l": [1]})", R"({"l": [1, 3]})", R"({"l": [1, 2]})", {"l"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> kept;
        EXPECT_EQ(merge(json(c.user), data_upgrade::before_from(json(c.applied)), json(c.shipped), false, kept),
                  json(c.result));
        EXPECT_EQ(kept, c.kept);
    }
    // The modes file's lists are sets: another order is no change of the user's.
    std::vector<std::string> kept;
    EXPECT_EQ(merge(json(R"({"m": ["b", "a"]})"), data_upgrade::before_from(json(R"({"m": ["a", "b"]})")),
                    json(R"({"m": ["a", "b", "c"]})"), true, kept),
              json(R"({"m": ["a", "b", "c"]})"));
}

// Without a record, the file is judged against the earlier build's version it is nearest to.
TEST(DataUpgrade, AFolderWithoutARecordIsJudgedByTheEarlierBuildItIsNearest) {
    // Version 0 shipped {"a": 2, "b": 3, "c": 1}, version 1 {"a": 1, "c": 1, "o": {"p": 1}}.
    const Value rows = json(R"([[[], [[["object"], [0, 1]]]],
                                [["a"], [[["value", 2], [0]], [["value", 1], [1]]]],
                                [["b"], [[["value", 3], [0]], [["absent"], [1]]]],
                                [["c"], [[["value", 1], [0, 1]]]],
                                [["o"], [[["absent"], [0]], [["object"], [1]]]],
                                [["o", "p"], [[["absent"], [0]], [["value", 1], [1]]]]])");
    const Value user = json(R"({"a": 1, "c": 5, "o": {"p": 1}, "mine": 0})");  // made from version 1
    const Before before = data_upgrade::before_from_earlier(rows, user, false);
    EXPECT_EQ(before({"a"}), (std::vector<State>{State{State::Kind::value, 1}}));
    EXPECT_EQ(before({"never"}), std::vector<State>{State{}});
    std::vector<std::string> kept;
    EXPECT_EQ(merge(user, before, json(R"({"a": 7, "b": 3, "c": 2, "o": {"p": 2}})"), false, kept),
              json(R"({"a": 7, "b": 3, "c": 5, "o": {"p": 2}, "mine": 0})"));
    EXPECT_EQ(kept, (std::vector<std::string>{"c"}));
}

// A bar of a phrase no gesture listens for any longer follows its gesture's new phrase, or goes.
TEST(DataUpgrade, BarsOfRenamedPhrasesFollowTheirGesture) {
    Value bars = json(R"({"copy selection": {"margin": 2}, "next mode": {"fit": -1}, "paste": {"fit": 0},
                          "cut selection": {"fit": 1}, "typo": {"fit": 1}})");
    const Value now = json(R"({"say_copy": {"copy selected text": true}, "say_next": {"switch to next mode": true},
                               "say_paste": {"paste": true}, "say_cut": {"cut this text": true}})");
    const Value then = json(R"({"say_copy": {"copy selection": true}, "say_next": {"next mode": true},
                                "say_cut": {"cut selection": true}})");
    bars["cut this text"] = json(R"({"fit": 2})");  // the new phrase has a bar of its own already
    std::vector<std::string> notes;
    data_upgrade::carry_bars(bars, now, {&then}, notes);
    EXPECT_EQ(bars, json(R"({"paste": {"fit": 0}, "cut this text": {"fit": 2}, "copy selected text": {"margin": 2},
                             "switch to next mode": {"fit": -1}})"));
    EXPECT_EQ(notes,
              (std::vector<std::string>{"the bar of \"copy selection\" now stands under \"copy selected text\"",
                                        "the bar of \"next mode\" now stands under \"switch to next mode\"",
                                        "the bar of \"cut selection\" is dropped: no gesture listens for that phrase",
                                        "the bar of \"typo\" is dropped: no gesture listens for that phrase"}));
}

// A data folder as the build of f70178e left it for a user (tests/fixtures/data_f70178e): the
// dominant hand Left (with its walking targets and game mode), calibrated targets, the speech
// mode to start in, a slower mouse and three bars of the user's own, two of them of phrases
// renamed since.
class KeptFolder : public ::testing::Test {
protected:
    TempDataDir dir;
    const std::string fixture = std::string(VELQUIN_FIXTURES_DIR) + "/data_f70178e";

    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(fixture))
            fs::copy_file(entry.path(), dir.path + "/" + entry.path().filename().string());
        build();
    }
    // What a build of this revision does to the folder.
    void build() const {
        const std::string command = std::string("'") + CMAKE_COMMAND + "' -DSOURCE='" + VELQUIN_SOURCE_DIR +
                                    "/data' -DTARGET='" + dir.path + "' -P '" + VELQUIN_SOURCE_DIR +
                                    "/cmake/seed_data.cmake'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    Value user(const std::string& name) const { return read_json(dir.read(name)); }
    static Value shipped(const std::string& name) { return read_json(project_file("data/" + name)); }
    static Value fixture_file(const std::string& name) {
        return read_json(project_file("tests/fixtures/data_f70178e/" + name));
    }
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path))
            if (entry.is_regular_file()) out[entry.path().string()] = dir.read(fs::relative(entry.path(), dir.path));
        return out;
    }
};

TEST_F(KeptFolder, TakesTheShippedChangesAndKeepsTheUsersChoices) {
    const auto lines = data_upgrade::upgrade_data_folder();

    // Nobody changed the gestures: they are the shipped ones, with the phrases the README names.
    EXPECT_EQ(user("gestures.json"), shipped("gestures.json"));
    std::set<std::string> phrases;
    const Value gestures = user("gestures.json");
    for (const auto& [gesture, primitives] : gestures["speech"].items())
        for (const auto& [phrase, state] : primitives.items()) phrases.insert(phrase);
    const std::string readme = project_file("README.md");
    const auto row = readme.substr(readme.find("| `speech` |"));
    const std::string speech_row = row.substr(0, row.find('\n'));
    const std::regex quoted("\"([a-z ]+)\"");
    int named = 0;
    for (std::sregex_iterator it(speech_row.begin(), speech_row.end(), quoted), end; it != end; ++it, ++named)
        EXPECT_TRUE(phrases.count((*it)[1])) << "the README's \"" << (*it)[1] << "\" is no phrase of gestures.json";
    EXPECT_GE(named, 28);

    // The user's choices and the program's on the user's behalf stay; the rest is as shipped.
    const Value config = user("config.json");
    Value expected = shipped("config.json");
    const Value mine = fixture_file("config.json");
    for (const char* path : {"/modules/hand/dom_hand", "/handlers/mouse/smoothing"})
        expected[Value::json_pointer(path)] = mine[Value::json_pointer(path)];
    for (const char* target :
         {"left_walking", "right_walking", "up_walking", "down_walking", "up", "arm_left", "arm_right"})
        expected["body_gestures"]["extremity_triggers"][target] = mine["body_gestures"]["extremity_triggers"][target];
    // The bars of the user's own, carried to the phrases that stand in their gestures now.
    expected["modules"]["speech"]["command_bars"] = json(
        R"({"paste": {"margin": 2.5}, "switch to next mode": {"fit": -0.8}, "copy selected text": {"margin": 2.0}})");
    EXPECT_EQ(config, expected);
    EXPECT_EQ(config["modules"]["hand"]["dom_hand"], "Left");

    Value modes = shipped("mode_controller.json");
    modes["current_mode"] = "speech";
    modes["modes"]["gaming_extremity_walking"] =
        fixture_file("mode_controller.json")["modes"]["gaming_extremity_walking"];
    EXPECT_EQ(user("mode_controller.json"), modes);
    for (const char* name : {"events.json", "in_air_keyboard.json", "speech_command_bars.json"})
        EXPECT_EQ(user(name), shipped(name)) << name;

    // The settings are sound and the user's bars are heard with the shipped ones.
    EXPECT_NO_THROW(config_checks::check_all(document_config_reader(config)));
    const CommandBars bars = speech_command_bars(document_config_reader(config),
                                                 document_config_reader(shipped(SPEECH_BARS_FILE), SPEECH_BARS_FILE),
                                                 {phrases.begin(), phrases.end()});
    const Value shipped_bars = shipped(SPEECH_BARS_FILE)["command_bars"];
    EXPECT_EQ(bars.of("copy selected text").margin, 2.0);
    EXPECT_EQ(bars.of("copy selected text").fit, shipped_bars["copy selected text"]["fit"].get<double>());
    EXPECT_EQ(bars.of("switch to next mode").fit, -0.8);
    EXPECT_EQ(bars.of("paste").margin, 2.5);

    // One line per file that kept something against a shipped change.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0],
              "config.json: kept yours where the shipped file changed: modules/speech/command_bars/paste/margin, "
              "modules/speech/command_bars/next mode/fit, modules/speech/command_bars/copy selection/margin; the bar "
              "of \"next mode\" now stands under "
              "\"switch to next mode\"; the bar of \"copy selection\" now stands under \"copy selected text\"");

    // Brought up to date once: the next start finds nothing to do, and the next build neither.
    const auto after = files();
    EXPECT_TRUE(data_upgrade::upgrade_data_folder().empty());
    build();
    EXPECT_TRUE(data_upgrade::upgrade_data_folder().empty());
    EXPECT_EQ(files(), after);
}

// A file of the user's that cannot be read is told as every read tells it, and nothing changes.
TEST_F(KeptFolder, AMalformedFileStopsTheUpgradeWithItsErrorAndNothingIsWritten) {
    dir.write("mode_controller.json", "{\"modes\": ");
    const auto before = files();
    try {
        data_upgrade::upgrade_data_folder();
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Malformed data file " + dir.path + "/mode_controller.json: expecting a value at line 1 column 11");
    }
    EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace velquin::testing
