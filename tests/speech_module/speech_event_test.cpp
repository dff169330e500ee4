/*
 * Drives a speech event by hand, without microphone or recogniser, to pin down how its one phrase
 * serves as both the gesture it watches and the trigger it calls. The event comes from the
 * registry by JSON arguments, then gets its trigger functions and its body part names. Gesture
 * notifications switch its state, and an update while active calls the bound function, which the
 * fixture counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "gesture_events/gesture_events.hpp"
#include "gesture_events/speech_event.hpp"
#include "speech_module/speech_module.hpp"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;

// The detector accepts every position and the tests notify the event directly, so gestures differ
// only in name and in their tracker's body part.
GesturePtr speech_gesture(const std::string& name, const std::string& bodypart = "speech") {
    return std::make_shared<SpeechGesture>(
        name, [](const PositionPtr&) { return true; },
        std::make_shared<PositionTracker>(bodypart, position_class<SpeechPosition>()));
}

// A call that throws nothing yields "no error", so a missing throw shows up as a mismatch;
// exceptions not derived from Error pass through and fail the test.
template <class F>
std::vector<std::string> parts_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.parts();
    }
    return {"no error"};
}

class SpeechEventTest : public ::testing::Test {
protected:
    GestureEvents registry{EventContext{}};
    int calls = 0;

    // The trigger is bound under "copy", so `args` must carry that phrase: binding a name other
    // than the phrase throws. The function captures the fixture, which must outlive the event.
    std::unique_ptr<GestureEvent> build(const char* args, BodypartNames names = {{"speech", "speech"}}) {
        auto event = registry.get_event("SpeechEvent")(Value::parse(args));
        event->set_trigger_functions({{"copy", [this](const std::vector<Value>& a) {
                                           EXPECT_TRUE(a.empty());
                                           ++calls;
                                       }}});
        event->set_bodypart_names(names);
        return event;
    }
};

TEST_F(SpeechEventTest, ThePhraseIsTheGestureAndTheTrigger) {
    auto event = build(R"({"phrase": "copy"})");
    EXPECT_EQ(event->get_all_used_gestures(), NameSet{"copy"});
    EXPECT_EQ(event->get_event_trigger_types(), NameSet{"copy"});
    EXPECT_EQ(event->get_bodypart_types(), NameSet{"speech"});

    auto copy = speech_gesture("copy");
    event->notify_gesture_activated(speech_gesture("paste"));
    EXPECT_FALSE(event->get_state());
    event->notify_gesture_activated(copy);
    ASSERT_TRUE(event->get_state());
    event->update();
    EXPECT_EQ(calls, 1);
    event->notify_gesture_deactivated(copy);
    EXPECT_FALSE(event->get_state());
    // The event is already inactive here, so the count stays at 1.
    event->force_deactivate();
    EXPECT_EQ(calls, 1) << "removal calls nothing";
}

TEST_F(SpeechEventTest, ItsArgumentsAndBindingsAreChecked) {
    EXPECT_THROW(registry.get_event("SpeechEvent")(Value::parse("{}")), TypeError);
    EXPECT_THROW(registry.get_event("SpeechEvent")(Value::parse(R"({"phrase": "a", "key": "b"})")), TypeError);

    auto event = registry.get_event("SpeechEvent")(Value::parse(R"({"phrase": "copy"})"));
    EXPECT_THAT(parts_of([&] { event->set_trigger_functions({{"paste", [](const std::vector<Value>&) {}}}); }),
                ElementsAre("Unable to add trigger to event. ", "paste", " not defined in event class."));
    // The type "hand" is refused, while a different name with type "speech" is accepted, as the
    // next test shows.
    EXPECT_THROW(event->set_bodypart_names({{"Left", "hand"}}), RuntimeError);
    // Left unbound, it is refused when its mode is mapped in.
    EXPECT_THROW(GestureEvents::check_required_triggers(*event, "copy_event"), RuntimeError);
}

TEST_F(SpeechEventTest, ABodyPartMapWithoutTheSpeechBodyPartNeverFires) {
    // The map goes from body part name to type. "voice" has the right type, so binding succeeds,
    // but then "copy" tracked on "speech" is ignored and "copy" tracked on "voice" activates the
    // event.
    auto event = build(R"({"phrase": "copy"})", {{"voice", "speech"}});
    event->notify_gesture_activated(speech_gesture("copy"));
    EXPECT_FALSE(event->get_state());
    event->notify_gesture_activated(speech_gesture("copy", "voice"));
    EXPECT_TRUE(event->get_state());
}

}  // namespace
}  // namespace velquin::testing
