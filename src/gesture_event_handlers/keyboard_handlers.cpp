/*
 * Lists the kinds of handler that gesture bindings can name, each with two functions that turn an
 * operation name into a trigger. The first fetches or makes the shared objects the kind needs,
 * builds a table of operations bound to them and looks the name up. The second looks the name up
 * in the same table built over a null object, so a name can be resolved without making any
 * handler. Since both functions use one table builder per kind, they accept the same names and
 * arguments.
 */
#include "gesture_event_handlers/keyboard_handlers.hpp"

#include "gesture_event_handlers/edit_config.hpp"
#include "gesture_event_handlers/exercise_actions.hpp"
#include "gesture_event_handlers/exercise_display.hpp"
#include "gesture_event_handlers/extremity_actions.hpp"
#include "gesture_event_handlers/extremity_circles.hpp"
#include "gesture_event_handlers/extremity_walking.hpp"
#include "gesture_event_handlers/in_air_keyboard.hpp"
#include "gesture_event_handlers/keyboard.hpp"

namespace velquin {

namespace {

using Registry = GestureEventHandlers;
using Table = GestureEventHandlers::FunctionTable;

// ---- the shared objects, each made on first use along its chain

std::shared_ptr<Keyboard> keyboard(Registry& r) {
    // The Keyboard and InAirKeyboard kinds both come through here, so they share one controller
    // and one set of sender threads. A second key text for the same class would split them.
    return r.shared_object<Keyboard>("Keyboard", [] { return std::make_shared<Keyboard>(); });
}

// Shared by ExerciseActions and both walking kinds, which therefore hold the same display object.
std::shared_ptr<ExerciseDisplay> exercise_display(Registry& r) {
    return r.shared_object<ExerciseDisplay>("ExerciseDisplay",
                                            [&r] { return std::make_shared<ExerciseDisplay>(r.view()); });
}

// Shared by ExtremityActions and both walking kinds, so circles set through one of them live in
// the object the others use.
std::shared_ptr<ExtremityCircles> extremity_circles(Registry& r) {
    return r.shared_object<ExtremityCircles>("ExtremityCircles",
                                             [&r] { return std::make_shared<ExtremityCircles>(r.view()); });
}

// ---- the tables

Table keyboard_table(const std::shared_ptr<Keyboard>& k) {
    using Op = void (Keyboard::*)();
    // Only operations without arguments fit the Op type. The text is the name a binding uses and
    // can differ from the method: switch is a C++ keyword, so the method carries an underscore and
    // the entry does not.
    const std::pair<const char*, Op> ops[] = {
        {"up_arrow_press", &Keyboard::up_arrow_press}, {"down_arrow_press", &Keyboard::down_arrow_press},
        {"right_arrow_press", &Keyboard::right_arrow_press}, {"left_arrow_press", &Keyboard::left_arrow_press},
        {"cut", &Keyboard::cut}, {"copy", &Keyboard::copy}, {"paste", &Keyboard::paste}, {"undo", &Keyboard::undo},
        {"print", &Keyboard::print}, {"save", &Keyboard::save}, {"switch", &Keyboard::switch_},
        {"help", &Keyboard::help}, {"close", &Keyboard::close}, {"windows_key", &Keyboard::windows_key},
        {"windows_run", &Keyboard::windows_run}, {"macros", &Keyboard::macros},
        {"right_arrow", &Keyboard::right_arrow}, {"left_arrow", &Keyboard::left_arrow},
        {"escape", &Keyboard::escape}, {"full_screen", &Keyboard::full_screen}, {"space", &Keyboard::space},
        {"page_up", &Keyboard::page_up}, {"page_down", &Keyboard::page_down},
        {"volume_up", &Keyboard::volume_up}, {"volume_down", &Keyboard::volume_down},
    };
    Table table;
    // The name serves twice, as the key for the lookup and as the name handed to bind_operation. k
    // may be null here, when the table is built only to resolve a name.
    for (const auto& [name, op] : ops) table.emplace_back(name, bind_operation(k, op, name));
    return table;
}

// The parameter specifications stand in the order of the method's own parameters: hand, gesture,
// time_held for click. Reordering one side alone would pair names with the wrong values. A binding
// writes "clear", although the method behind it is clear_keyboard_keys.
Table in_air_keyboard_table(const std::shared_ptr<InAirKeyboard>& k) {
    return {
        {"click", bind_operation(k, &InAirKeyboard::click, "click",
                                 {required("hand"), required("gesture"), required("time_held")})},
        {"release", bind_operation(k, &InAirKeyboard::release, "release", {required("hand"), required("gesture")})},
        {"key_selection", bind_operation(k, &InAirKeyboard::key_selection, "key_selection", {required("landmarks")})},
        {"clear", bind_operation(k, &InAirKeyboard::clear_keyboard_keys, "clear_keyboard_keys")},
    };
}

// An optional entry may be left out of a binding. For trigger_action, extremity and action_type
// must be given, while repeats falls back to 0; key has no fallback value stated here.
Table extremity_actions_table(const std::shared_ptr<ExtremityActions>& a) {
    return {
        {"set_extremity_circles", bind_operation(a, &ExtremityActions::set_extremity_circles, "set_extremity_circles",
                                                 {optional("extremities")})},
        {"trigger_action",
         bind_operation(a, &ExtremityActions::trigger_action, "trigger_action",
                        {required("extremity"), required("action_type"), optional("repeats", 0), optional("key")})},
        {"held_action", bind_operation(a, &ExtremityActions::held_action, "held_action",
                                       {required("action_type"), optional("key")})},
        {"release_action",
         bind_operation(a, &ExtremityActions::release_action, "release_action",
                        {required("extremity"), required("action_type"), optional("repeats", 0), optional("key")})},
        {"clear_extremity_circles",
         bind_operation(a, &ExtremityActions::clear_extremity_circles, "clear_extremity_circles")},
    };
}

// Close to the extremity table but not interchangeable with it: trigger_action also requires
// matching_count, and release_action takes neither an exercise nor repeats. A binding copied from
// one kind to the other needs its arguments adapted.
Table exercise_actions_table(const std::shared_ptr<ExerciseActions>& a) {
    return {
        {"set_exercise_display", bind_operation(a, &ExerciseActions::set_exercise_display, "set_exercise_display",
                                                {optional("exercises")})},
        {"trigger_action", bind_operation(a, &ExerciseActions::trigger_action, "trigger_action",
                                          {required("exercise"), required("matching_count"), required("action_type"),
                                           optional("repeats", 0), optional("key")})},
        {"held_action", bind_operation(a, &ExerciseActions::held_action, "held_action",
                                       {required("action_type"), optional("key")})},
        {"release_action", bind_operation(a, &ExerciseActions::release_action, "release_action",
                                          {required("action_type"), optional("key")})},
        {"clear_exercise_display",
         bind_operation(a, &ExerciseActions::clear_exercise_display, "clear_exercise_display")},
    };
}

// Every argument in this table is required, repeats included, unlike the two tables above where it
// falls back to 0.
Table walking_table(const std::shared_ptr<ExtremityWalkingActions>& a) {
    using W = ExtremityWalkingActions;
    return {
        {"set_displays", bind_operation(a, &W::set_displays, "set_displays")},
        {"walking_trigger_action", bind_operation(a, &W::walking_trigger_action, "walking_trigger_action",
                                                  {required("repeats"), required("current_key")})},
        {"extremity_trigger_action", bind_operation(a, &W::extremity_trigger_action, "extremity_trigger_action",
                                                    {required("extremity_name"), required("repeats")})},
        {"held_action", bind_operation(a, &W::held_action, "held_action", {required("current_key")})},
        {"extremity_release_action", bind_operation(a, &W::extremity_release_action, "extremity_release_action",
                                                    {required("extremity_name"), required("repeats")})},
        {"walking_release_action",
         bind_operation(a, &W::walking_release_action, "walking_release_action", {required("current_key")})},
        {"clear_display", bind_operation(a, &W::clear_display, "clear_display")},
    };
}

// The operation names match those of the table above, but the argument names do not: key_list
// stands where current_key did, walking_trigger_action takes walking_repeats instead of repeats,
// and the extremity operations accept an optional key. Moving a binding between the two kinds
// means renaming its arguments.
Table gaming_walking_table(const std::shared_ptr<GamingExtremityWalkingActions>& a) {
    using W = GamingExtremityWalkingActions;
    return {
        {"set_displays", bind_operation(a, &W::set_displays, "set_displays")},
        {"walking_trigger_action", bind_operation(a, &W::walking_trigger_action, "walking_trigger_action",
                                                  {required("walking_repeats"), required("key_list")})},
        {"extremity_trigger_action",
         bind_operation(a, &W::extremity_trigger_action, "extremity_trigger_action",
                        {required("extremity_name"), required("repeats"), optional("key")})},
        {"held_action", bind_operation(a, &W::held_action, "held_action", {required("key_list")})},
        {"extremity_release_action",
         bind_operation(a, &W::extremity_release_action, "extremity_release_action",
                        {required("extremity_name"), required("repeats"), optional("key")})},
        {"walking_release_action",
         bind_operation(a, &W::walking_release_action, "walking_release_action", {required("key_list")})},
        {"clear_display", bind_operation(a, &W::clear_display, "clear_display")},
    };
}

Table transcriber_table(const std::shared_ptr<Transcriber>& t) {
    return {{"start_transcribe", bind_operation(t, &Transcriber::start_transcribe, "start_transcribe")},
            {"stop_transcribe", bind_operation(t, &Transcriber::stop_transcribe, "stop_transcribe")}};
}

// Made with make_trigger because switch_boolean needs a fixed setting path, which the lambda
// supplies, leaving the binding with no arguments. The lambda holds a shared pointer, so the
// object lives as long as the trigger. It is dereferenced only when the trigger runs, so building
// the table over null works for a lookup.
Table edit_config_table(const std::shared_ptr<EditConfigFile>& edit) {
    return {{"on_off_eye_gaze", make_trigger<>("on_off_eye_gaze", {}, std::function<void()>([edit] {
                                                   edit->switch_boolean("handlers/eye_mode_switch/enable");
                                               }))}};
}

}  // namespace

// The assistant access is copied into the transcriber lambda, and that lambda is copied into the
// kinds that need it, so the returned list stays usable after this function has ended.
std::vector<GestureEventHandlers::HandlerKind> keyboard_handler_kinds(Transcriber::AssistantAccess assistant) {
    // The InAirKeyboard and Transcriber kinds both use this, so dictation started from the in-air
    // keyboard and from a gesture goes to the same object.
    auto transcriber = [assistant](Registry& r) {
        return r.shared_object<Transcriber>("Transcriber",
                                            [&] { return std::make_shared<Transcriber>(r.view(), assistant); });
    };
    // Each entry holds the kind's name, the function that resolves against live objects, and the
    // one that resolves against a null object. Triggers from the second serve for checking a name,
    // as they have no object to act on.
    return {
        {"Keyboard",
         [](Registry& r, const std::string& name) { return Registry::resolve(keyboard_table(keyboard(r)), name, "Keyboard"); },
         [](const std::string& name) { return Registry::resolve(keyboard_table(nullptr), name, "Keyboard"); }},
        {"InAirKeyboard",
         [transcriber](Registry& r, const std::string& name) {
             // The keyboard and transcriber are fetched first because the constructor of the board
             // takes both. This happens on each resolve, even when the board already exists and
             // its making function has nothing to do.
             auto k = keyboard(r);
             auto t = transcriber(r);
             auto board = r.shared_object<InAirKeyboard>(
                 "InAirKeyboard", [&] { return std::make_shared<InAirKeyboard>(r.view(), k, t); });
             return Registry::resolve(in_air_keyboard_table(board), name, "InAirKeyboard");
         },
         [](const std::string& name) { return Registry::resolve(in_air_keyboard_table(nullptr), name, "InAirKeyboard"); }},
        {"ExtremityActions",
         [](Registry& r, const std::string& name) {
             // The circles object comes first since the actions object is constructed over it.
             auto circles = extremity_circles(r);
             auto actions = r.shared_object<ExtremityActions>(
                 "ExtremityActions", [&] { return std::make_shared<ExtremityActions>(circles); });
             // The circles of the activated targets show as soon as a mode that uses them is mapped in.
             actions->set_extremity_circles();
             // The lookup follows the call that sets the circles, and that call is made on each
             // resolve, not just when the object is first made. Even a name the table lacks has
             // set them by the time it is looked up.
             return Registry::resolve(extremity_actions_table(actions), name, "ExtremityActions");
         },
         [](const std::string& name) { return Registry::resolve(extremity_actions_table(nullptr), name, "ExtremityActions"); }},
        {"ExerciseActions",
         [](Registry& r, const std::string& name) {
             // Unlike the extremity kind, resolving here sets nothing on the display; that is left
             // to the set_exercise_display operation.
             auto display = exercise_display(r);
             auto actions = r.shared_object<ExerciseActions>(
                 "ExerciseActions", [&] { return std::make_shared<ExerciseActions>(display); });
             return Registry::resolve(exercise_actions_table(actions), name, "ExerciseActions");
         },
         [](const std::string& name) { return Registry::resolve(exercise_actions_table(nullptr), name, "ExerciseActions"); }},
        {"Transcriber",
         [transcriber](Registry& r, const std::string& name) {
             // The label given to resolve differs from the kind's name, which stays "Transcriber".
             // Both functions of the entry pass the same label, so keep them in step.
             auto t = transcriber(r);
             return Registry::resolve(transcriber_table(t), name, "varazezo transcriber");
         },
         [](const std::string& name) { return Registry::resolve(transcriber_table(nullptr), name, "varazezo transcriber"); }},
        {"EditConfigFile",
         [](Registry& r, const std::string& name) {
             // This object takes no view and depends on no other shared object. Its label also
             // differs from the kind's name.
             auto edit = r.shared_object<EditConfigFile>("EditConfigFile", [] { return std::make_shared<EditConfigFile>(); });
             return Registry::resolve(edit_config_table(edit), name, "EyeEventSwitch");
         },
         [](const std::string& name) { return Registry::resolve(edit_config_table(nullptr), name, "EyeEventSwitch"); }},
        {"ExtremityWalkingActions",
         [](Registry& r, const std::string& name) {
             // Both shared objects are handed over in the order display, circles. Nothing is shown
             // by resolving alone; set_displays is an operation to be bound like the others.
             auto display = exercise_display(r);
             auto circles = extremity_circles(r);
             auto actions = r.shared_object<ExtremityWalkingActions>(
                 "ExtremityWalkingActions", [&] { return std::make_shared<ExtremityWalkingActions>(display, circles); });
             return Registry::resolve(walking_table(actions), name, "ExtremityWalkingActions");
         },
         [](const std::string& name) { return Registry::resolve(walking_table(nullptr), name, "ExtremityWalkingActions"); }},
        {"GamingExtremityWalkingActions",
         [](Registry& r, const std::string& name) {
             // The key text differs from that of the other walking kind, so each has its own
             // actions object, while the display and circles beneath them are the same.
             auto display = exercise_display(r);
             auto circles = extremity_circles(r);
             auto actions = r.shared_object<GamingExtremityWalkingActions>("GamingExtremityWalkingActions", [&] {
                 return std::make_shared<GamingExtremityWalkingActions>(display, circles);
             });
             return Registry::resolve(gaming_walking_table(actions), name, "GamingExtremityWalkingActions");
         },
         [](const std::string& name) { return Registry::resolve(gaming_walking_table(nullptr), name, "GamingExtremityWalkingActions"); }},
    };
}

}  // namespace velquin
