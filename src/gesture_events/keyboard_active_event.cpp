/*
 * Collects the configured fingertips of each hand whose facing_camera slot is filled and sends
 * them as one object to "move". The constructor gives both hands the same landmark list, and
 * get_landmarks() reads the current positions on each update. Removal sends "clear".
 */
#include "gesture_events/keyboard_active_event.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "gesture_events/hand_measures.hpp"

namespace velquin {

namespace hm = hand_measures;

namespace {

const char* const kFingers[] = {"thumb", "index", "middle", "ring", "pinky"};

std::vector<std::string> fingertips(const EventContext& context) {
    const std::string path = "events/keyboard/landmarks";
    std::vector<std::string> tips;
    for (const auto& finger : context.config.texts(path)) {
        // Rejecting an unknown finger at construction keeps a bad name from surfacing later as an
        // absent landmark in the middle of a frame.
        if (std::find(std::begin(kFingers), std::end(kFingers), finger) == std::end(kFingers))
            throw ValueError("Configuration value " + path + " names " + finger +
                             ", which is not one of thumb, index, middle, ring, pinky");
        tips.push_back(finger + "_tip");
    }
    return tips;
}

}  // namespace

KeyboardActiveEvent::KeyboardActiveEvent(const EventContext& context)
    : SimpleGestureEvent({"facing_camera"}, {"clear", "move"}, {"dom_hand", "off_hand"}) {
    auto tips = fingertips(context);
    for (const auto& type : _bodypart_types) {
        _gestures[type]["facing_camera"] = nullptr;
        _required_landmarks[type] = tips;
    }
}

// Active even with no hand in view, so "move" then carries an empty object and the keyboard learns
// that the fingers are gone.
void KeyboardActiveEvent::_check_state() { _state = true; }

Value KeyboardActiveEvent::get_landmarks() const {
    Value out = Value::object();
    for (const auto& [type, names] : _required_landmarks) {
        Gesture* gesture = _slot(type, "facing_camera");
        // An absent hand gets no key at all, rather than an empty list.
        if (gesture == nullptr) continue;
        Position& position = hm::last_position(*gesture);
        Value triples = Value::array();
        for (const auto& name : names) {
            auto tip = hm::landmark(position, name);
            Value triple = Value::array({tip[0], tip[1], name});
            // The name is part of the triple, so two fingers at the same point both stay. Only a
            // finger configured twice is dropped: index, index, thumb yields two triples.
            if (std::find(triples.begin(), triples.end(), triple) == triples.end())
                triples.push_back(std::move(triple));
        }
        out[type] = std::move(triples);
    }
    return out;
}

void KeyboardActiveEvent::update() { _call_required("move", {get_landmarks()}); }

void KeyboardActiveEvent::force_deactivate() { _call_required("clear"); }

}  // namespace velquin
