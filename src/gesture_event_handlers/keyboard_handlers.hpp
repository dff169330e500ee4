#pragma once
// The registry entries of the keyboard, game and exercise handlers: "Keyboard",
// "InAirKeyboard", "ExtremityActions", "ExerciseActions", "Transcriber", "EditConfigFile",
// "ExtremityWalkingActions" and "GamingExtremityWalkingActions", with the objects they share
// (one ExerciseDisplay, one ExtremityCircles, one Keyboard, one Transcriber per registry).
#include <vector>

#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_event_handlers/transcription.hpp"

namespace velquin {

// `assistant` is the speech assistant the registry's Transcriber switches dictation on.
std::vector<GestureEventHandlers::HandlerKind> keyboard_handler_kinds(
    Transcriber::AssistantAccess assistant = Transcriber::process_assistant());

}  // namespace velquin
