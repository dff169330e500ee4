/*
 * Checks the structure of parsed data files and words the first problem found, stopping there.
 * Each document check begins with object_root, so the code after it can walk members. Outer shapes
 * are tested before inner ones, because the later accesses rely on them. Modes and keyboard
 * layouts are also checked for names that refer to nothing, and key sizes against the shared table
 * of setting bounds.
 */
#include "tools/json_editors/document_checks.hpp"

#include <climits>
#include <cmath>

#include "core/setting_limits.hpp"
#include "core/whole_number.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin::document_checks {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string kind_name(const Value& v) {
    switch (v.type()) {
        case Value::value_t::object: return "dict";
        case Value::value_t::array: return "list";
        case Value::value_t::string: return "str";
        case Value::value_t::boolean: return "bool";
        case Value::value_t::null: return "NoneType";
        case Value::value_t::number_float: return "float";
        // Signed and unsigned whole numbers both end up here.
        default: return "int";
    }
}

std::string object_root(const Value& doc) {
    if (!doc.is_object()) return "the document must be a JSON object, not " + kind_name(doc);
    return "";
}

// The document has three levels: section, gesture, primitive. Only true and false pass as states,
// so a 1 in place of true is refused with its kind, "int".
std::string gestures(const Value& doc) {
    if (auto p = object_root(doc); !p.empty()) return p;
    for (auto s = doc.begin(); s != doc.end(); ++s) {
        if (!s->is_object()) return "section " + quoted(s.key()) + " must be an object";
        for (auto g = s->begin(); g != s->end(); ++g) {
            // Sections may hold gestures of the same name, so messages name both, as in
            // "speech/wave".
            std::string where = quoted(s.key() + "/" + g.key());
            if (!g->is_object()) return "gesture " + where + " must be an object of primitive states";
            for (auto p = g->begin(); p != g->end(); ++p)
                if (!p->is_boolean())
                    return "gesture " + where + ": primitive " + quoted(p.key()) + " must be true or false, not " +
                           kind_name(*p);
        }
    }
    return "";
}

// Checks one definition by itself, so it serves both the whole document and the lookup of a single
// event. Further members are not refused here.
std::string event_definition(const std::string& name, const Value& e) {
    std::string where = "event " + quoted(name);
    if (!e.is_object()) return where + " must be an object";
    // All four fields are proved present first, since the code below reads them with [] on a
    // constant value.
    for (const char* field : {"type", "args", "triggers", "bodypart_names_to_type"})
        if (!e.contains(field)) return where + " lacks " + quoted(field);
    if (!e["type"].is_string()) return where + ": \"type\" must be text";
    if (!e["args"].is_object()) return where + ": \"args\" must be an object";
    if (!e["triggers"].is_object()) return where + ": \"triggers\" must be an object";
    // The size is tested before the elements are read, so a shorter list gives the message and not
    // an access past its end.
    for (auto t = e["triggers"].begin(); t != e["triggers"].end(); ++t)
        if (!t->is_array() || t->size() != 2 || !(*t)[0].is_string() || !(*t)[1].is_string())
            return where + ": trigger " + quoted(t.key()) + " must be a pair [handler name, function name]";
    const Value& parts = e["bodypart_names_to_type"];
    if (!parts.is_object()) return where + ": \"bodypart_names_to_type\" must be an object";
    for (auto b = parts.begin(); b != parts.end(); ++b)
        if (!b->is_string()) return where + ": body part " + quoted(b.key()) + " must map to a text";
    return "";
}

// Stops at the first unsound event; an empty object is a sound document.
std::string events(const Value& doc) {
    if (auto p = object_root(doc); !p.empty()) return p;
    for (auto e = doc.begin(); e != doc.end(); ++e)
        if (auto p = event_definition(e.key(), *e); !p.empty()) return p;
    return "";
}

// Checks the shape of the modes first and then that every name used elsewhere in the document is
// one of them.
std::string modes(const Value& doc) {
    if (auto p = object_root(doc); !p.empty()) return p;
    for (const char* member : {"modes", "iteration_order", "current_mode"})
        if (!doc.contains(member)) return "missing " + quoted(member);
    if (!doc["modes"].is_object()) return "\"modes\" must be an object";
    for (auto m = doc["modes"].begin(); m != doc["modes"].end(); ++m) {
        if (!m->is_array()) return "mode " + quoted(m.key()) + " must be a list of event names";
        for (const auto& e : *m)
            if (!e.is_string()) return "mode " + quoted(m.key()) + " must be a list of event names";
    }
    const Value& modes = doc["modes"];
    if (!doc["iteration_order"].is_object()) return "\"iteration_order\" must be an object";
    for (auto m = doc["iteration_order"].begin(); m != doc["iteration_order"].end(); ++m) {
        // Both sides of an entry must be modes: with modes "a" and "b", {"a": "b", "b": "a"}
        // passes, while {"a": "c"} is refused because of "c".
        if (!modes.contains(m.key())) return "iteration_order/" + m.key() + ": no mode is named " + m.key();
        if (!m->is_string()) return "\"iteration_order\": " + quoted(m.key()) + " must name a mode";
        if (!modes.contains(m->get_ref<const std::string&>()))
            return "iteration_order/" + m.key() + " names no mode: " + m->get<std::string>();
    }
    if (!doc["current_mode"].is_string()) return "\"current_mode\" must be text";
    // The text test above must come first, as get_ref needs a value that really is a text.
    if (!modes.contains(doc["current_mode"].get_ref<const std::string&>()))
        return "current_mode names no mode: " + doc["current_mode"].get<std::string>();
    return "";
}

// Layouts refer to keys, and keys refer back to layouts through "switch_layout", so both members
// are proved to be objects before either is walked.
std::string in_air_keyboard(const Value& doc) {
    if (auto p = object_root(doc); !p.empty()) return p;
    for (const char* member : {"layouts", "holdable_special_keys", "keys"})
        if (!doc.contains(member)) return "missing " + quoted(member);
    const Value& layouts = doc["layouts"];
    const Value& keys = doc["keys"];
    // At least one layout is required, whereas "keys" may be empty as long as no layout names a
    // key.
    if (!layouts.is_object() || layouts.empty()) return "\"layouts\" must be an object with a layout";
    if (!keys.is_object()) return "\"keys\" must be an object";
    for (auto l = layouts.begin(); l != layouts.end(); ++l) {
        if (!l->is_array()) return "layout " + quoted(l.key()) + " must be a list of key names";
        for (const auto& name : *l)
            if (!name.is_string() || !keys.contains(name.get_ref<const std::string&>()))
                return "layout " + quoted(l.key()) + " names no key: " + name.dump();
    }
    if (!doc["holdable_special_keys"].is_array()) return "\"holdable_special_keys\" must be a list";
    for (const auto& name : doc["holdable_special_keys"])
        if (!name.is_string()) return "\"holdable_special_keys\" must be a list of key names";
    for (auto k = keys.begin(); k != keys.end(); ++k) {
        const std::string where = "key " + quoted(k.key());
        // The position is required; size, font size, colour and action are checked only when
        // present.
        if (!k->is_object() || !k->contains("x") || !k->contains("y"))
            return where + " must be an object with \"x\" and \"y\"";
        const Value& key = *k;
        // The bounds of the one table, which the overlay draws keys with.
        auto bound = [](const char* member) {
            return *limits::setting_bound("in_air_keyboard.json", "keys/*/" + std::string(member));
        };
        // Drops the fraction so that a bound of 10.0 reads "10" in the message.
        auto text = [](double d) { return std::to_string(static_cast<long long>(d)); };
        for (const char* at : {"x", "y"}) {
            const auto b = bound(at);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused too.
            if (!key[at].is_number() || !(key[at].get<double>() >= b.min && key[at].get<double>() <= b.max))
                return where + ": " + quoted(at) + " must be a number from " + text(b.min) + " to " + text(b.max) +
                       ", not " + write_json_line(key[at]);
        }
        for (const char* size : {"width", "height"}) {
            const auto b = bound(size);
            const auto min = static_cast<long long>(b.min), max = static_cast<long long>(b.max);
            // Unlike the position, a size must be a whole number, and the limits are cast to
            // match.
            if (key.contains(size) && !whole_number(key[size], min, max))
                return where + ": " + quoted(size) + " must be " + whole_number_words(min, max) + ", not " +
                       write_json_line(key[size]);
        }
        if (key.contains("font_size")) {
            const Value& size = key["font_size"];
            const auto b = bound("font_size");
            // The number must be stored as a fraction: 12.0 can pass, 12 is refused even within
            // the bounds.
            if (!size.is_number_float() || !(size.get<double>() >= b.min && size.get<double>() <= b.max))
                return where + ": \"font_size\" must be a fractional number from " + text(b.min) + " to " +
                       text(b.max) + ", not " + write_json_line(size);
        }
        if (key.contains("bg_colour")) {
            const Value& colour = key["bg_colour"];
            bool ok = colour.is_array() && colour.size() == 3;
            // Walks an empty array when the shape is already wrong, so only a list of three is
            // examined. [255, 0, 300] fails at 300.
            for (const auto& c : ok ? colour : Value::array()) ok = ok && whole_number(c, 0, 255).has_value();
            if (!ok) return where + ": \"bg_colour\" must be three whole numbers from 0 to 255, not " + colour.dump();
        }
        if (key.contains("action")) {
            const Value& action = key["action"];
            if (!action.is_array() || action.size() != 2 || !action[0].is_string() || !action[1].is_array())
                return where + ": \"action\" must be [name, [arguments]], not " + action.dump();
            // Only this action has its argument resolved: ["switch_layout", ["main"]] needs a
            // layout "main". Other actions pass on their shape alone.
            if (action[0] == "switch_layout" &&
                (action[1].size() != 1 || !action[1][0].is_string() ||
                 !layouts.contains(action[1][0].get_ref<const std::string&>())))
                return where + ": \"switch_layout\" names no layout: " + action[1].dump();
        }
    }
    return "";
}

}  // namespace velquin::document_checks
