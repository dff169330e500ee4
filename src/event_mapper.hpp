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

namespace velquin {

class EventMapper {
public:
    // Reads events.json and gestures.json whole.
    explicit EventMapper(GestureEventHandlers& event_handlers);

    // Builds and binds every added event, loads their gestures, then switches the events in the
    // model in one step. Nothing reaches the model until every added event is built and bound.
    // Events whose speech gestures cannot be had are reported and left out; removing them later
    // is a no-op.
    void switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                const NameSet& event_names_to_add);

    TriggerFunctions _get_trigger_functions(const EventDefinition& definition);

    EventEditor _editor;
    GestureEvents _event_classes;
    GestureEventHandlers& _event_handlers;
    GestureLoader _gesture_loader;
    // Events of the live modes that were left out of the model.
    NameSet _left_out;
};

}  // namespace velquin
