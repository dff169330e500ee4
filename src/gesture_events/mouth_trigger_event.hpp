#pragma once
// A face expression held for a number of frames clicks once, or presses until it ends. Each
// variant watches one expression of the head body part.
#include <optional>
#include <string>

#include "gesture_events/event_context.hpp"
#include "gesture_events/simple_gesture_event.hpp"

namespace velquin {

class MouthTriggerEvent : public SimpleGestureEvent {
public:
    void update() override;
    // A press still held is released: removal must leave no button down.
    void force_deactivate() override;

    int trigger_count;
    int current_count = 0;

protected:
    MouthTriggerEvent(NameSet gesture_types, const EventContext& context);
    void _check_state() override;

    bool _present() const { return _slot("head", _gesture_type) != nullptr; }

    bool _click_held = false;
    std::string _gesture_type;
};

// `key` is accepted from an events-file definition and kept; nothing reads it.
#define VELQUIN_MOUTH_EVENT(ClassName)                                                             \
    class ClassName : public MouthTriggerEvent {                                                   \
    public:                                                                                        \
        static const char* gesture_type();                                                         \
        explicit ClassName(const EventContext& context, std::optional<std::string> key = std::nullopt); \
                                                                                                   \
    private:                                                                                       \
        std::optional<std::string> _key;                                                           \
    };

VELQUIN_MOUTH_EVENT(SmilingEvent)
VELQUIN_MOUTH_EVENT(FishFaceEvent)
VELQUIN_MOUTH_EVENT(OpenMouthEvent)
VELQUIN_MOUTH_EVENT(RaiseEyeBrowEvent)

#undef VELQUIN_MOUTH_EVENT

}  // namespace velquin
