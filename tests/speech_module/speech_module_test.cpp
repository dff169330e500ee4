/*
 * Follows a spoken phrase from text to event handler, first in parts and then as a whole. The
 * early tests build a position or a gesture by hand to fix the matching rules. The SpeechChain
 * tests put a phrase into the scripted speech and then process a frame, so that the model's
 * module, gestures and events all take part, and count the handler calls. The later ones check
 * when the assistant starts and stops, and what happens when the model folder is missing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "gesture_events/speech_event.hpp"
#include "speech_data.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/speech_module.hpp"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The phrase itself is the landmark's name, and the coordinates carry nothing.
LandmarkMapPtr phrase_map(const std::string& phrase) {
    RawData raw;
    raw.add_landmark("speech", phrase, Coordinates());
    return raw.get_data("speech");
}

// The one true command, or "" when none.
std::string matched(SpeechPosition& p) {
    std::string found;
    for (const auto& name : p.get_primitives_names()) {
        auto state = p.get_primitive(name);
        // A command that does not match is unknown, not false, so a gesture that requires false is
        // never met by a mere absence.
        EXPECT_NE(state, std::optional<bool>(false)) << name;
        if (state == true) {
            EXPECT_EQ(found, "") << "two commands true";
            found = name;
        }
    }
    return found;
}

TEST(SpeechPositionTest, TheLongestContainedCommandIsTheOnlyTrueOne) {
    struct Case {
        NameSet commands;
        std::string phrase;
        std::string match;
    };
    for (const Case& c : {
             // Matching is by substring and by case: "photocopy" holds "copy", but "copy" does not
             // hold "Copy". In "left click now" both commands are contained and the ten characters
             // of "left click" beat the four of "left"; in "click left" only "left" is contained.
             Case{{"copy", "paste"}, "please copy that", "copy"},
             Case{{"left", "left click"}, "left click now", "left click"},
             Case{{"left", "left click"}, "click left", "left"},
             Case{{"copy"}, "photocopy", "copy"},
             Case{{"Copy"}, "copy", ""},
             Case{{"copy", "paste"}, "", ""},
             Case{{"ba", "ab"}, "abba", "ab"},  // equally long: the first in name order
         }) {
        SpeechPosition p(phrase_map(c.phrase), c.commands);
        EXPECT_EQ(matched(p), c.match) << c.phrase;
        EXPECT_EQ(p.get_primitives_names(), c.commands);
        // Asking for a command outside the set gives unknown and does not throw.
        EXPECT_EQ(p.get_primitive("not in use"), std::nullopt);
    }
}

TEST(SpeechPositionTest, WithoutTheBodyPartEveryCommandIsUnknown) {
    SpeechPosition p(nullptr, NameSet{"copy", "paste"});
    EXPECT_EQ(p.get_primitives_names(), (NameSet{"copy", "paste"}));
    EXPECT_EQ(matched(p), "");
    // A missing set of commands is an error even with a phrase present, unlike a missing phrase,
    // which is accepted.
    EXPECT_THROW(SpeechPosition(phrase_map("copy"), std::nullopt), TypeError);
    EXPECT_THROW(p.get_landmark("copy"), NotImplementedError);
}

TEST(SpeechGestureTest, HoldsForItsFirstUpdateOnlyWhateverTheChecker) {
    auto tracker = std::make_shared<PositionTracker>("speech", position_class<SpeechPosition>());
    SpeechGesture g("copy", [](const PositionPtr&) { return true; }, tracker);
    EXPECT_TRUE(g.update());
    EXPECT_FALSE(g.update());
    EXPECT_EQ(g.get_bodypart_name(), "speech");
    // The update that failed is stored as a frame too.
    EXPECT_EQ(g.get_frames_stored(), 2);
    // The checker returns false and the first update still holds, so the checker has no say in
    // either direction.
    SpeechGesture never("copy", [](const PositionPtr&) { return false; }, tracker);
    EXPECT_TRUE(never.update());
}

// The whole chain: scripted speech -> assistant -> module -> gestures -> speech events.
class SpeechChain : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the model and its modules go before the scripted
    // speech and the data folder they work with.
    SpeechDataDir data;
    ScopedScriptedSpeech speech;
    std::unique_ptr<Model> model = std::make_unique<Model>();
    std::map<std::string, int> calls;
    cv::Mat image = cv::Mat::zeros(480, 640, CV_8UC3);

    // May be called again on the same model: it adds to what is in use, and makes the module anew
    // if it went with its last gesture.
    void use(const std::vector<std::string>& commands) {
        if (!model->get_module_names().contains("speech")) model->add_module("speech", SpeechModule::kind()());
        EventMap events;
        for (const auto& command : commands) {
            model->add_gesture("speech", command, PrimitiveSet{Primitive(command, true)});
            auto event = std::make_shared<SpeechEvent>(command);
            event->set_trigger_functions({{command, [this, command](const std::vector<Value>& args) {
                                              EXPECT_TRUE(args.empty());
                                              ++calls[command];
                                          }}});
            event->set_bodypart_names({{"speech", "speech"}});
            // Tests drop an event by this key, such as "copy_event".
            events[command + "_event"] = event;
        }
        model->switch_events({}, events);
    }
    void frames(const std::vector<std::string>& phrases) {
        for (const auto& phrase : phrases) {
            speech.say(phrase);
            model->process_frame(image);
        }
    }
};

TEST_F(SpeechChain, EachRecognitionOfACommandFiresItsEventOnce) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> phrases;
        std::map<std::string, int> calls;
    };
    for (const Case& c : {
             // What counts is a change of the matched command, not of the phrase: "copy" then
             // "copy copy" fires once, "next" then "next mode" fires each once, and an empty
             // phrase between two "copy" lets the second fire.
             Case{{"copy"}, {"copy", "copy", "copy"}, {{"copy", 1}}},
             Case{{"copy"}, {"copy", "", "copy"}, {{"copy", 2}}},
             Case{{"copy"}, {"copy", "copy copy"}, {{"copy", 1}}},
             Case{{"next", "next mode"}, {"next", "next mode"}, {{"next", 1}, {"next mode", 1}}},
             Case{{"copy", "paste"}, {"please copy that", "x"}, {{"copy", 1}}},
             Case{{"left", "left click"}, {"left click now"}, {{"left click", 1}}},
             Case{{"copy"}, {"Copy that"}, {}},
         }) {
        model = std::make_unique<Model>();
        calls.clear();
        use(c.commands);
        // The scripted speech is shared by all cases, so each begins from an empty phrase.
        speech.say("");
        frames(c.phrases);
        EXPECT_EQ(calls, c.calls) << c.phrases.back();
    }
}

TEST_F(SpeechChain, AGestureIsActiveInTheFrameItIsMadeOnly) {
    use({"copy"});
    frames({"copy"});
    ASSERT_EQ(model->active_gestures().size(), 1u);
    EXPECT_EQ(model->active_events().size(), 1u);
    // The unchanged phrase makes no new gesture, and the one from the frame before fails its
    // second update.
    frames({"copy"});
    EXPECT_TRUE(model->active_gestures().empty());
    EXPECT_TRUE(model->active_events().empty());
    EXPECT_EQ(calls["copy"], 1);
}

TEST_F(SpeechChain, TwoEventsWithOnePhraseEachCallTheirOwnFunction) {
    use({"copy"});
    int second_calls = 0;
    auto second = std::make_shared<SpeechEvent>("copy");
    second->set_trigger_functions({{"copy", [&](const std::vector<Value>&) { ++second_calls; }}});
    second->set_bodypart_names({{"speech", "speech"}});
    // Nothing is dropped, so the first event stays in use beside the second on the same gesture.
    model->switch_events({}, {{"second_copy_event", second}});
    frames({"copy"});
    EXPECT_EQ(calls["copy"], 1);
    EXPECT_EQ(second_calls, 1);
}

TEST_F(SpeechChain, ACommandPutInUseWhileThePhraseHoldsItFiresInTheNextFrame) {
    use({"copy"});
    // No command in use is in this phrase, so these frames fire nothing. The phrase then stays the
    // same, and only the new command makes the difference.
    frames({"paste it", "paste it"});
    use({"paste"});
    frames({"paste it"});
    EXPECT_EQ(calls, (std::map<std::string, int>{{"paste", 1}}));
}

TEST_F(SpeechChain, OnlyADefinitionRequiringOneTrueCommandCanMatch) {
    auto module = SpeechModule::kind()();
    module->add_gesture("copy", PrimitiveSet{Primitive("copy", true)});
    module->add_gesture("not copy", PrimitiveSet{Primitive("copy", false)});
    module->add_gesture("both", PrimitiveSet{Primitive("copy", true), Primitive("paste", true)});
    std::vector<std::string> made;
    // In "copy and paste" the longer "paste" is the one true command, so "copy" is unknown and
    // "both" lacks one of its two. "copy" then matches, the next two phrases clear it, and the
    // last "copy" matches again.
    for (const std::string phrase : {"copy and paste", "copy", "", "nothing", "copy"}) {
        speech.say(phrase);
        RawData raw;
        for (const auto& g : module->update_and_get_activated_gestures(raw, image)) made.push_back(g->get_name());
        // The phrase is written to the raw data in every frame, even when it is empty.
        EXPECT_EQ(raw.get_data("speech")->front().first, phrase);
    }
    EXPECT_THAT(made, ElementsAre("copy", "copy"));
}

TEST_F(SpeechChain, TheModuleKeepsTheAssistantRunningUntilItsLastGestureGoes) {
    use({"copy", "paste"});
    Ask_LIRRA& lirra = Ask_LIRRA::instance();
    EXPECT_TRUE(lirra.get_is_running());
    // A second module does not start a second loop.
    auto second = SpeechModule::kind()();
    ASSERT_TRUE(eventually([&] { return speech.script->is_open(); }));
    EXPECT_EQ(speech.script->count(speech.script->opens), 1);

    // Dropping the module ends the assistant, also during dictation.
    lirra.connect_to_writer(std::make_shared<RecordingWriter>());
    // The second module object is still alive here, yet the assistant must end with the one the
    // model drops.
    model->switch_events({"copy_event", "paste_event"}, {});
    EXPECT_FALSE(model->get_module_names().contains("speech"));
    EXPECT_FALSE(lirra.get_is_running());
    EXPECT_TRUE(eventually([&] { return !speech.script->is_open(); }));

    // A later speech mode starts it again.
    use({"copy"});
    EXPECT_TRUE(lirra.get_is_running());
    frames({"copy"});
    EXPECT_EQ(calls["copy"], 1);
}

// Leaving the speech mode never waits for the recogniser: the module goes while the block in
// hand is still being recognised, and the command in it fires nothing.
TEST_F(SpeechChain, DroppingTheModuleReturnsWhileTheRecogniserIsOnABlock) {
    use({"copy"});
    // The recogniser stays on this block until let_go_of_held() is called.
    speech.script->push("H:copy");
    ASSERT_TRUE(eventually([&] { return speech.script->is_holding(); }));
    std::atomic<bool> left{false};
    // The mode change runs on its own thread, so that one that blocks shows as a timeout and does
    // not hang the test.
    std::thread frame_loop([&] {
        model->switch_events({"copy_event"}, {});
        left = true;
    });
    // Results are only stored until the block is let go and the thread joined: a failed ASSERT
    // would return at once, and destroying a thread that is still joinable ends the program.
    const bool returned = eventually([&] { return left.load(); });
    const bool still_holding = speech.script->is_holding();
    speech.script->let_go_of_held();
    frame_loop.join();
    ASSERT_TRUE(returned) << "the mode change waited for the recogniser";
    EXPECT_TRUE(still_holding);
    EXPECT_FALSE(model->get_module_names().contains("speech"));
    EXPECT_TRUE(eventually([&] { return !speech.script->is_open(); }));
    // One more frame after the block was let go, to show that its command reaches no handler.
    model->process_frame(image);
    EXPECT_TRUE(calls.empty());
}

TEST(SpeechModuleSetUp, AMissingModelFolderStopsTheFirstSpeechModuleAndIsCheckedAgain) {
    // Clears what an earlier test in this process may have set up, so that the folder is checked
    // here.
    SpeechModule::kind().own_pre_initialized.reset();
    SpeechDataDir data(/*with_model_folder=*/false);
    ScopedScriptedSpeech speech;
    try {
        SpeechModule::kind()();
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] " + data.path +
                                           "/ml_models/speech/pocketsphinx-en-us not found"));
    }
    EXPECT_EQ(speech.script->count(speech.script->backends_made), 0) << "no assistant without a model";

    data.add_model_folder();
    // There is no reset in between: a failed check is not remembered, so adding the folder is
    // enough.
    ASSERT_NO_THROW(SpeechModule::kind()());
    EXPECT_TRUE(Ask_LIRRA::instance().get_is_running());
}

}  // namespace
}  // namespace velquin::testing
