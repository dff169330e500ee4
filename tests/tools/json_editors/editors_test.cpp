// The editors of the four known files beyond the base: configuration selections, gestures,
// events and modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/errors.hpp"
#include "tools/json_editors/config_editor.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/mode_editor.hpp"
#include "temp_data_dir.hpp"

namespace velquin {
namespace {

using Names = std::vector<std::string>;

// The kind is exact: a general error is an Error and nothing narrower.
template <class E, class F>
void expect_exact(F&& f, const std::string& message) {
    // Catching the common base lets a wrong subclass arrive here too. Because the catch is by
    // reference, typeid gives the type actually thrown, so a KeyError fails where a plain Error is
    // expected, even with the right message. Exceptions outside Error pass through and fail the
    // test.
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(typeid(e), typeid(E)) << e.kind();
        EXPECT_EQ(std::string(e.what()), message);
    }
}

class Editors : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so files written by one test are not
    // seen by the next.
    testing::TempDataDir dir;
};

// --- configuration selections ---

const char* kSelections = R"({
    "modules": {"body": {"mode": "equipment"}},
    "body_gestures": {
        "extremity_triggers": {
            "t1": {"activated": true}, "t2": {"activated": false}, "t3": {"activated": "false"},
            "t4": {"activated": 0}, "t5": {"activated": null}, "t6": {"activated": [0]}
        },
        "exercises": {
            "equipment": {
                "e1": {"activated": true, "states": {"s1": {"activated": true}, "s2": {"activated": false},
                                                      "shared": {"activated": true, "from": "e1"}}},
                "e2": {"activated": false},
                "e3": {"activated": 1, "states": {"shared": {"activated": true, "from": "e3"},
                                                   "s3": {"activated": true}}}
            },
            "no_equipment": {"walk": {"activated": true, "states": {"left": {"activated": true}}}}
        }
    }
})";

TEST_F(Editors, ConfigSelections) {
    dir.write("config.json", kSelections);
    ConfigEditor config;
    // Activation goes by truth value, not by being the boolean true. The text "false" and the list
    // [0] are not empty and count as on, so t3 and t6 are in; 0, null and false count as off.
    EXPECT_EQ(config.get_activated_gesture_names("extremity_triggers"), (Names{"t1", "t3", "t6"}));
    // Names other than "extremity_triggers" all select the exercise states of the mode in
    // modules/body/mode. Here that is "equipment": e1 gives s1 and shared, e2 is off, and e3,
    // switched on by 1, gives shared and s3. A name found in two exercises is listed twice.
    for (const char* other : {"exercises", "", "anything"})
        EXPECT_EQ(config.get_activated_gesture_names(other), (Names{"s1", "shared", "shared", "s3"})) << other;

    // The records are keyed by name, so the two "shared" states fall together: the key keeps the
    // place e1 gave it, while the record is the later one, from e3.
    auto records = config.get_activated_gestures("exercises");
    Names keys;
    for (const auto& [name, record] : records) keys.push_back(name);
    EXPECT_EQ(keys, (Names{"s1", "shared", "s3"}));
    EXPECT_EQ((*records["shared"])["from"], "e3");

    // The records are the document's own.
    (*records["s1"])["activated"] = false;
    // s1 drops out because the write above went through the record's pointer into the document,
    // with no update call in between.
    EXPECT_EQ(config.get_activated_gesture_names("exercises"), (Names{"shared", "shared", "s3"}));

    // The mode is looked up at each call, so changing it redirects the selection at once.
    // "no_table" has no entry under exercises, which is an error and not an empty list.
    config.update("modules/body/mode", "no_equipment");
    EXPECT_EQ(config.get_activated_gesture_names("exercises"), (Names{"left"}));
    config.update("modules/body/mode", "no_table");
    EXPECT_THROW(config.get_activated_gesture_names("exercises"), KeyError);
}

TEST_F(Editors, ConfigSelectionFailures) {
    dir.write("config.json", R"({"modules": {"body": {"mode": "m"}}, "body_gestures": {
        "extremity_triggers": {"t": {"activated": false}, "u": {}},
        "exercises": {"m": {"off": {"activated": false}, "on": {"activated": true}}}}})");
    ConfigEditor config;
    // "t" is off but complete; "u" has no activation flag at all. A missing flag is an error
    // naming the key and is not taken as off.
    expect_exact<KeyError>([&] { config.get_activated_gesture_names("extremity_triggers"); }, "activated");
    // "on" is activated but holds no "states", so the selection fails on that key.
    expect_exact<KeyError>([&] { config.get_activated_gestures("exercises"); }, "states");
    // This file has neither a modules section nor exercises. Selecting triggers must work without
    // a body mode, and finding none switched on gives an empty result, not an error.
    dir.write("config.json", R"({"body_gestures": {"extremity_triggers": {"t": {"activated": false}}}})");
    ConfigEditor none_on;
    EXPECT_TRUE(none_on.get_activated_gesture_names("extremity_triggers").empty());
    EXPECT_TRUE(none_on.get_activated_gestures("extremity_triggers").empty());
    // Exercises do need the body mode and their own section, so the same file fails here with the
    // path error.
    expect_exact<KeyError>([&] { none_on.get_activated_gesture_names("exercises"); }, "JSON path does not exist");
}

// --- gestures ---

const char* kGestures = R"({
    "hand": {
        "index_pinch": {"index_pinched": true, "middle_pinched": false},
        "fist": {"hand_closed": true}
    },
    "custom": {"g": {"p": true}},
    "body": {}
})";

TEST_F(Editors, GesturesAsPrimitiveSets) {
    // The text is first passed through the reader and the writer, so the file already has the
    // writer's layout. Without that, the byte comparison after the save below would fail on layout
    // alone.
    dir.write("gestures.json", write_json(read_json(kGestures)));
    GestureEditor editor;
    GestureSections all = editor.get_all_data();
    Names sections;
    for (const auto& [name, section] : all) sections.push_back(name);
    // Sections keep the order of the file, and the empty "body" is still listed.
    EXPECT_EQ(sections, (Names{"hand", "custom", "body"}));
    PrimitiveSet pinch{{"index_pinched", true}, {"middle_pinched", false}};
    EXPECT_EQ(all["hand"]["index_pinch"], pinch);
    EXPECT_EQ(editor.get_data("hand/index_pinch"), pinch);
    EXPECT_EQ(editor.get_all_data(), all);
    // Converting changes nothing in the document.
    std::string before = dir.read("gestures.json");
    editor.save();
    EXPECT_EQ(dir.read("gestures.json"), before);
    // A missing gesture path is a plain Error here, although removing or adding at a missing path
    // gives a KeyError with the same text.
    expect_exact<Error>([&] { editor.get_data("hand/absent"); }, "JSON path does not exist");

    // The text "false" has to become a boolean, since a primitive set holds nothing else.
    editor.update("hand/fist/hand_closed", "false");
    EXPECT_EQ(editor.get_data("hand/fist"), (PrimitiveSet{{"hand_closed", false}}));
}

TEST_F(Editors, GestureRemove) {
    dir.write("gestures.json", kGestures);
    GestureEditor editor;
    // The guard goes by name and comes before the lookup: "head" is refused with the same message
    // although this document has no such section. "custom" is not guarded and is removed whole
    // below.
    for (const char* guarded : {"hand", "body", "head"})
        expect_exact<Error>([&] { editor.remove(guarded); },
                            "You almost deleted an entire modules worth of gestures, try fixing your path.");
    expect_exact<KeyError>([&] { editor.remove("hand/absent"); }, "JSON path does not exist");
    ::testing::internal::CaptureStdout();
    // A removal prints the removed value as one line of compact JSON, so the captured text gives
    // the three values in the order of the calls.
    editor.remove("custom");
    editor.remove("hand/index_pinch/middle_pinched");
    editor.remove("hand/fist");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"g\":{\"p\":true}}\nfalse\n{\"hand_closed\":true}\n");
    EXPECT_EQ(editor.get_document(), read_json(R"({"hand": {"index_pinch": {"index_pinched": true}}, "body": {}})"));
}

TEST_F(Editors, GestureAddAndValidation) {
    dir.write("gestures.json", kGestures);
    GestureEditor editor;
    // Text is converted first, so "true" arrives as a boolean and is refused for its type.
    expect_exact<TypeError>([&] { editor.add("hand", "true"); }, "Gestures must be of type dict");
    // These four rows fix the order of the checks. An empty map lacks a name and primitives, and
    // the name is reported; {'p': 1} lacks a name too, yet its value is reported. So values are
    // checked first, then the name, then that at least one primitive is left.
    expect_exact<Error>([&] { editor.add("hand", Value::object()); }, "Missing gesture name param");
    expect_exact<Error>([&] { editor.add("hand", "{'name': 'x'}"); }, "Gesture must have at least 1 primitive");
    expect_exact<Error>([&] { editor.add("hand", "{'p': 1}"); },
                        "Invalid gesture value for p, must be of type bool, not int");
    // Text inside a literal stays text: 'true' in quotes is a str, while the unquoted True of q
    // passes. The message names the member at fault, not the first one.
    expect_exact<Error>([&] { editor.add("hand", "{'name': 'x', 'q': True, 'p': 'true'}"); },
                        "Invalid gesture value for p, must be of type bool, not str");
    expect_exact<KeyError>([&] { editor.add("nope", "{'name': 'x', 'p': True}"); }, "JSON path does not exist");
    // The refusals above must have left no trace, not even a partly added gesture.
    Value original = read_json(kGestures);
    EXPECT_EQ(editor.get_document(), original);

    Value gesture = read_json(R"({"name": "fist", "index_folded": true})");
    // The "name" member becomes the key and is not stored. An existing gesture is replaced and not
    // merged: "fist" loses hand_closed and keeps index_folded alone.
    editor.add("hand", gesture);
    EXPECT_EQ(gesture["name"], "fist");  // the caller's value is untouched
    EXPECT_EQ(editor.get_document()["hand"]["fist"], read_json(R"({"index_folded": true})"));
    editor.add("hand", "{'name': 'point', 'index_stretched': True}");
    EXPECT_EQ(editor.get_data("hand/point"), (PrimitiveSet{{"index_stretched", true}}));
}

// --- events ---

const char* kEvents = R"({
    "click": {
        "type": "ClickPressEvent",
        "args": {"gesture_type": "index_pinch", "levels": [1, 2]},
        "triggers": {"click": ["DesktopMouse", "left_click"], "release": ["DesktopMouse", "left_release"]},
        "bodypart_names_to_type": {"Right": "hand"}
    }
})";

// Builds a complete event and lays the given fields over it, so a row can state just what differs.
// A field with a known name replaces the default, an unknown one is added, and "{}" leaves the
// event valid.
Value event(const char* extra_fields) {
    Value e = read_json(R"({"name": "n", "type": "T", "args": {}, "triggers": {}, "bodypart_names_to_type": {}})");
    Value extra = read_json(extra_fields);
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = *it;
    return e;
}

TEST_F(Editors, EventDefinitions) {
    dir.write("events.json", kEvents);
    EventEditor editor;
    EventDefinition d = editor.get_event_definition("click");
    EXPECT_EQ(d.type, "ClickPressEvent");
    EXPECT_EQ(d.args["levels"], read_json("[1, 2]"));
    // An ASSERT, because the next line dereferences begin(), which must not happen on an empty
    // map.
    ASSERT_EQ(d.triggers.size(), 2u);
    EXPECT_EQ(d.triggers.begin()->first, "click");
    // The two-element list of the file, class and method name, comes out as a pair.
    EXPECT_EQ(d.triggers["release"], (std::pair<std::string, std::string>{"DesktopMouse", "left_release"}));
    EXPECT_EQ(d.bodypart_names_to_type["Right"], "hand");
    // Unlike a failed path lookup, this error carries the name of the event that was asked for.
    expect_exact<KeyError>([&] { editor.get_event_definition("absent"); }, "absent");
}

TEST_F(Editors, EventValidation) {
    dir.write("events.json", kEvents);
    EventEditor editor;
    Value missing = event("{}");
    // Complete but for one attribute, while the empty map in the rows lacks them all; both give
    // the same message, which does not say what is missing.
    missing.erase("triggers");
    const std::pair<Value, const char*> rows[] = {
        {event(R"({"extra": 1})"), "Invalid event attribute: extra"},
        {missing, "Missing event attribute"},
        {Value::object(), "Missing event attribute"},
    };
    for (const auto& [value, message] : rows) expect_exact<KeyError>([&] { editor.add("", value); }, message);
    expect_exact<TypeError>([&] { editor.add("", "[1]"); }, "Events must be of type dict");
    // The event itself is valid here, so the error can come from the path alone.
    expect_exact<KeyError>([&] { editor.add("absent", event("{}")); }, "JSON path does not exist");
    EXPECT_EQ(editor.get_all_data(), read_json(kEvents));
}

TEST_F(Editors, EventAddRemoveAndWholeObjectUpdates) {
    dir.write("events.json", kEvents);
    EventEditor editor;
    // The name becomes the key, so this replaces the whole "click" event of the file; none of its
    // old args or triggers may remain.
    editor.add("", event(R"({"name": "click", "type": "Replaced"})"));
    editor.add("", "{'name': 'other', 'type': 'T', 'args': {}, 'triggers': {}, 'bodypart_names_to_type': {}}");
    EXPECT_EQ(editor.get_data("click"), read_json(R"({"type": "Replaced", "args": {}, "triggers": {},
                                                       "bodypart_names_to_type": {}})"));
    EXPECT_FALSE(editor.get_data("other").contains("name"));
    // Replacing a map as a whole is allowed in this editor, so "levels" goes together with the old
    // gesture_type.
    editor.update("click/args", "{'gesture_type': 'middle_pinch'}");
    EXPECT_EQ(editor.get_data("click/args/gesture_type"), "middle_pinch");

    expect_exact<KeyError>([&] { editor.remove("absent"); }, "JSON path does not exist");
    // A pair may be written as a tuple literal. It is stored as a list, and the next line shows
    // that a path cannot reach into that list by index.
    editor.update("click/triggers", "{'click': ('DesktopMouse', 'left_click')}");
    expect_exact<KeyError>([&] { editor.remove("click/triggers/click/0"); }, "JSON path does not exist");
    editor.remove("click/args/gesture_type");
    EXPECT_TRUE(editor.get_data("click/args").empty());
    editor.remove("other");
    EXPECT_FALSE(editor.get_all_data().contains("other"));
    editor.save();
    // A new editor checks the pair again while loading, so this shows that the tuple was written
    // as a list the file format accepts.
    EXPECT_EQ(EventEditor().get_event_definition("click").triggers["click"].second, "left_click");
}

// --- modes ---

const char* kModes = R"({
    "modes": {"walk": ["a", "a", "b"], "run": ["c"]},
    "iteration_order": {"walk": "run", "run": "walk"},
    "current_mode": "walk"
})";

TEST_F(Editors, ModesLoadAsSets) {
    dir.write("mode_controller.json", kModes);
    ModeEditor editor;
    auto modes = editor.get_modes();
    // Loading turns the lists into sets, so the repeated "a" is dropped, and the save below writes
    // the shortened list back to the file.
    EXPECT_EQ(modes["walk"], (ModeEventSet{"a", "b"}));
    EXPECT_EQ(editor.get_iteration_order()["walk"], "run");
    EXPECT_EQ(editor.get_current_mode(), "walk");
    editor.save();
    EXPECT_EQ(ModeEditor().get_data("modes/walk"), read_json(R"(["a", "b"])"));
    // The start-up dialog hands a whole event list as a list literal; its order is kept.
    editor.update("modes/run", "['z','y','x']");
    editor.update("current_mode", "run");
    editor.save();
    EXPECT_EQ(ModeEditor().get_data("modes/run"), read_json(R"(["z", "y", "x"])"));
}

TEST_F(Editors, ModeRemove) {
    dir.write("mode_controller.json", kModes);
    ModeEditor editor;
    // A copy of the document as loaded, with "walk" already reduced to a and b; the refused
    // removals are measured against it.
    Value original = editor.get_all_data();
    const char* only_modes = "Only modes can be removed from the mode_controller JSON";
    // The first path element must be exactly "modes"; beginning with that word is not enough.
    expect_exact<Error>([&] { editor.remove("modesX/walk"); }, only_modes);
    expect_exact<Error>([&] { editor.remove("iteration_order/walk"); }, only_modes);
    expect_exact<Error>([&] { editor.remove("modes/walk/extra"); }, "Cannot remove element'walk' as it is not a mode");
    EXPECT_THROW(editor.remove("modes"), Error);
    // Removing a mode that does not exist is silently ignored, as the comparison with the original
    // below confirms.
    editor.remove("modes/absent");
    // The file must name a mode to start in.
    expect_exact<Error>([&] { editor.remove("modes/walk"); },
                        "Cannot remove the mode walk: it is the current_mode; make another mode current first");
    EXPECT_EQ(editor.get_all_data(), original);

    // The mode that stepped to the removed one takes over its successor. The order was walk to run
    // and run to walk; without run, walk is followed by walk itself.
    editor.remove("modes/run");
    EXPECT_EQ(editor.get_all_data(), read_json(R"({"modes": {"walk": ["a", "b"]}, "iteration_order": {"walk": "walk"},
                                                   "current_mode": "walk"})"));
}

// The modes in the order the next-mode request steps through them from the current one.
Names cycle_from_current(ModeEditor& editor) {
    // Stops when the last mode has no successor or when the next one has been seen already, so it
    // also ends on a loop that never returns to the start. For walk to run to walk it gives walk,
    // run. The count test comes first, so that order[] does not insert an empty successor.
    auto order = editor.get_iteration_order();
    Names seen{editor.get_current_mode()};
    while (order.count(seen.back()) && std::find(seen.begin(), seen.end(), order[seen.back()]) == seen.end())
        seen.push_back(order[seen.back()]);
    return seen;
}

// Whichever shipped mode is removed, the file saves and loads again, and the next-mode request
// steps through the others in their order, from every mode that stepped on before.
TEST_F(Editors, RemovingAnyShippedModeLeavesAFileThatSavesAndStepsOn) {
    dir.copy_shipped("mode_controller.json");
    ModeEditor shipped;
    const Names before = cycle_from_current(shipped);
    const auto modes = shipped.get_modes();
    for (const auto& [mode, events] : modes) {
        // The current mode cannot be removed, so it has no turn here.
        if (mode == shipped.get_current_mode()) continue;
        SCOPED_TRACE(mode);
        // The shipped file is put back in each round, because the round before saved it without
        // one of its modes.
        dir.copy_shipped("mode_controller.json");
        ModeEditor editor;
        // Taken before the removal: the modes that had a successor, including any that the walk
        // from the current mode does not reach.
        const auto stepping = editor.get_iteration_order();
        editor.remove("modes/" + mode);
        ASSERT_NO_THROW(editor.save());
        ModeEditor saved;
        EXPECT_FALSE(saved.get_modes().count(mode));
        // The expected walk is the old one with this mode cut out and the rest in the same order.
        // A mode outside the walk leaves it as it was.
        Names expected = before;
        std::erase(expected, mode);
        EXPECT_EQ(cycle_from_current(saved), expected);
        const auto order = saved.get_iteration_order();
        // The walk covers what can be reached from the current mode. This loop also checks modes
        // outside it: if they had a successor before, they must have one now.
        for (const auto& [from, to] : stepping)
            if (from != mode) EXPECT_TRUE(order.count(from)) << from << " no longer steps on";
    }
}

TEST_F(Editors, ModeAdd) {
    dir.write("mode_controller.json", kModes);
    ModeEditor editor;
    // The value is the bare name of the mode, not a map, and the mode starts with an empty event
    // list.
    editor.add("modes", "reading");
    EXPECT_EQ(editor.get_data("modes/reading"), Value::array());
    editor.update("modes/reading", "['x']");
    // Adding a mode that exists is no error but empties it: the 'x' stored a line above is gone.
    editor.add("modes", "reading");
    EXPECT_EQ(editor.get_data("modes/reading"), Value::array());
    const char* only_modes = "Only modes can be added to the mode_controller JSON";
    expect_exact<Error>([&] { editor.add("modes/reading", "x"); }, only_modes);
    expect_exact<Error>([&] { editor.add("current_mode", "x"); }, only_modes);
    // The path is looked up before the rule about modes is applied, so a section that does not
    // exist gives the path error. "current_mode" exists and so gets the rule's message.
    expect_exact<KeyError>([&] { editor.add("modesX", "x"); }, "JSON path does not exist");
}

}  // namespace
}  // namespace velquin
