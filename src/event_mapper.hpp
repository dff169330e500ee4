#pragma once
// Turns event names into live, bound events of the model.
#include <map>
#include <string>

#include "core/model.hpp"
#include "core/primitive.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_events/gesture_events.hpp"
#include "gesture_loader.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/mode_editor.hpp"

namespace velquin {

class EventMapper {
public:
    // Reads events.json and gestures.json whole. The events it builds time themselves and read
    // their settings through `context` (the running system's: the system clock).
    explicit EventMapper(GestureEventHandlers& event_handlers, EventContext context = EventContext::system());

    // Builds and binds every added event, loads their gestures, then switches the events in the
    // model in one step. Nothing reaches the model until every added event is built and bound
    // and every trigger can take what its event passes; a failure after that puts the removed
    // events back and takes the added ones out, so the model holds the events it held.
    // Events whose speech gestures cannot be had are reported and left out; removing them later
    // is a no-op.
    void switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                const NameSet& event_names_to_add);

    TriggerFunctions _get_trigger_functions(const EventDefinition& definition);
    // Built and bound, each with the gestures it uses added to `gesture_names`.
    EventMap _build_events(const Model& model, const NameSet& event_names, NameSet& gesture_names);
    // Undoes what a failed switch did; what cannot be undone is told on the error stream.
    void _restore(Model& model, const NameSet& removed, const EventMap& added,
                  const std::vector<std::string>& new_gestures);

    EventEditor _editor;
    GestureEvents _event_classes;
    GestureEventHandlers& _event_handlers;
    GestureLoader _gesture_loader;
    // Events of the live modes that were left out of the model.
    NameSet _left_out;
};

// The start-up check of events.json: a trigger bound to a function that cannot take the values
// its event passes stops the program, naming the event. Names that are unknown are left to the
// mapping of a mode that uses them.
void check_events_file_triggers(EventEditor& editor, const GestureEvents& event_classes);

// The start-up check of every mode, before any camera or window: each event that a mode names
// is built and bound as mapping it in would (its type, arguments, handlers, functions, trigger
// types and body parts, and what each trigger passes), every gesture it watches must be one a
// tracking module can recognise, a ModeChange must name a mode, and a mode whose events step on
// to the next mode needs one in "iteration_order". The first fault stops the program in one line
// naming the file that holds it. A setting that config.json lacks is told then only for the
// current mode: any other mode tells it when it is switched in.
void check_every_mode(ModeEditor& modes_file, EventEditor& events_file, const GestureEvents& event_classes);

}  // namespace velquin
