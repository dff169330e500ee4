/*
 * Turns text into document values. convert_text picks the reading: text with a square bracket or
 * brace goes to parse_literal, which reads Python-style literals, and the rest is tried as
 * boolean, integer and float before it stays plain text. The parser is a recursive descent over
 * one cursor: value looks at the next character and calls the method for that form, and the
 * containers call value again one level deeper. Tuples and sets end up as arrays, and map keys as
 * text.
 */
#include "tools/json_editors/value_conversion.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "core/errors.hpp"
#include "tools/json_editors/distinct_values.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/utf8.hpp"

namespace velquin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

Value integer_value(const std::string& digits) {
    std::int64_t v;
    const char* first = digits.data();
    // from_chars reads a minus but no plus, so the plus is stepped over: "+7" gives 7.
    if (*first == '+') ++first;
    auto r = std::from_chars(first, digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        throw ValueError("integer out of range: " + digits);
    return Value(v);
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) throw ValueError("a lone surrogate cannot be stored in text");
    if (cp > 0x10FFFF) throw SyntaxError("invalid \\U escape");
    utf8::append(out, cp);
}

// A parsed literal with what the Value alone cannot tell: whether it may be a set element or
// a map key (texts, numbers, booleans, None, and tuples of such).
struct Node {
    Value value;
    // A hashable array can only come from a tuple, which is how braces recognises one.
    bool hashable = true;
    const char* kind = "";  // the Python-style name of an unhashable kind
};

// list, tuple, braces, quoted and number find i_ on the first character of their form and leave it
// past the last one. i_ is never reset, so one object serves one parse.
class LiteralParser {
public:
    explicit LiteralParser(const std::string& text) : s_(text) {}

    Value parse() {
        // A leading space or tab is refused, while a leading line break is skipped like other
        // blanks. Blanks at the end are fine, but "[1] x" fails the end test below.
        if (!s_.empty() && (s_[0] == ' ' || s_[0] == '\t')) fail("unexpected indent");
        skip_blanks();
        Node n = value(0);
        skip_blanks();
        if (i_ != s_.size()) fail("invalid syntax");
        return std::move(n.value);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw SyntaxError(what + " at position " + std::to_string(i_ + 1));
    }

    void skip_blanks() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') ++i_;
            else break;
        }
    }

    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    bool take(char c) {
        skip_blanks();
        if (peek(c)) {
            ++i_;
            return true;
        }
        return false;
    }

    Node value(int depth) {
        // Recursion costs stack, so the depth is capped: the outermost value is level 0, and a
        // value at level 201 is refused.
        if (depth > 200) fail("too many nested parentheses");
        skip_blanks();
        if (i_ >= s_.size()) fail("unexpected end of text");
        char c = s_[i_];
        if (c == '[') return list(depth);
        if (c == '(') return tuple(depth);
        if (c == '{') return braces(depth);
        if (c == '\'' || c == '"') return Node{Value(strings())};
        if (c == '-' || c == '+') {
            ++i_;
            skip_blanks();
            // number takes no sign, so the sign is consumed first and applied afterwards. Blanks
            // may stand between, so "- 5" is -5, but a second sign as in "--5" is refused.
            if (i_ < s_.size() && (is_digit(s_[i_]) || s_[i_] == '.')) {
                Value v = number();
                if (c == '-') v = v.is_number_integer() ? Value(-v.get<std::int64_t>()) : Value(-v.get<double>());
                return Node{v};
            }
            throw ValueError("malformed node or string: a sign applies only to a number");
        }
        // Has to come before the name test, because is_name_char accepts digits too.
        if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) return Node{number()};
        if (is_name_char(c)) {
            std::size_t start = i_;
            while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
            std::string name = s_.substr(start, i_ - start);
            if (name == "True") return Node{Value(true)};
            if (name == "False") return Node{Value(false)};
            if (name == "None") return Node{Value(nullptr)};
            throw ValueError("malformed node or string: " + name);
        }
        fail("invalid syntax");
    }

    // Elements up to `close`, separated by commas, a trailing comma allowed.
    template <class F>
    bool elements(char close, F&& each) {
        // Tells tuple whether a comma was seen, the only difference between (x) and (x,). An empty
        // container returns false.
        bool had_comma = false;
        if (take(close)) return had_comma;
        while (true) {
            each();
            if (take(close)) return had_comma;
            if (!take(',')) fail("invalid syntax: expected ',' or '" + std::string(1, close) + "'");
            had_comma = true;
            if (take(close)) return had_comma;
        }
    }

    Node list(int depth) {
        ++i_;
        Node n{Value::array(), false, "list"};
        elements(']', [&] { n.value.push_back(value(depth + 1).value); });
        return n;
    }

    Node tuple(int depth) {
        ++i_;
        Node n{Value::array()};
        std::size_t count = 0;
        Node only;
        bool comma = elements(')', [&] {
            Node e = value(depth + 1);
            // One unhashable element makes the whole tuple unhashable and lends it its kind, so
            // ([1], 2) as a key is reported as a list.
            if (!e.hashable) n.hashable = false, n.kind = e.kind;
            // Has to copy before the move below takes the value out of e. Thanks to this copy (1)
            // gives 1, while (1,) gives [1].
            if (count++ == 0) only = e;
            n.value.push_back(std::move(e.value));
        });
        if (count == 1 && !comma) return only;  // "(x)" is x itself
        return n;
    }

    static void require_hashable(const Node& n) {
        if (!n.hashable) throw TypeError(std::string("unhashable type: '") + n.kind + "'");
    }

    // Map or set is decided only after the first element, by whether a colon follows; {} is the
    // empty map.
    Node braces(int depth) {
        ++i_;
        if (take('}')) return Node{Value::object(), false, "dict"};
        Node first = value(depth + 1);
        if (take(':')) {
            Node n{Value::object(), false, "dict"};
            auto store = [&](Node key, Node val) {
                require_hashable(key);
                // Past the check above an array can only be a tuple, since lists and sets are
                // unhashable.
                if (key.value.is_array()) throw TypeError("a tuple cannot be a key of a stored map");
                // Keys meet as text, so {1: 'a', '1': 'b'} ends with the one member "1" holding
                // "b".
                n.value[key_text(key.value)] = std::move(val.value);
            };
            store(std::move(first), value(depth + 1));
            if (take('}')) return n;
            if (!take(',')) fail("invalid syntax: expected ',' or '}'");
            // The first pair and its comma are already read, so a trailing comma, as in {1: 2,},
            // meets the test for an empty container in elements and ends there.
            elements('}', [&] {
                Node key = value(depth + 1);
                if (!take(':')) fail("invalid syntax: expected ':'");
                store(std::move(key), value(depth + 1));
            });
            return n;
        }
        DistinctArray set;
        auto insert = [&](Node e) {
            require_hashable(e);
            set.add(std::move(e.value));
        };
        insert(std::move(first));
        if (!take('}')) {
            if (!take(',')) fail("invalid syntax: expected ',' or '}'");
            elements('}', [&] { insert(value(depth + 1)); });
        }
        return Node{std::move(set.array()), false, "set"};
    }

    Value number() {
        std::size_t start = i_;
        // A point or an exponent alone makes the number a float: 1. is 1.0 and 1e3 is 1000.0.
        bool fractional = false;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        if (peek('.')) {
            fractional = true;
            ++i_;
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            fractional = true;
            ++i_;
            if (peek('+') || peek('-')) ++i_;
            if (i_ >= s_.size() || !is_digit(s_[i_])) fail("invalid decimal literal");
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && (is_name_char(s_[i_]) || s_[i_] == '.')) fail("invalid decimal literal");
        std::string text = s_.substr(start, i_ - start);
        if (fractional) return Value(std::strtod(text.c_str(), nullptr));
        // Zeros alone pass, so 00 is 0 while 007 is refused; floats have returned already, so 00.5
        // is accepted.
        if (text.size() > 1 && text[0] == '0' && text.find_first_not_of('0') != std::string::npos)
            fail("leading zeros in decimal integer literals are not permitted");
        return integer_value(text);
    }

    // One or more adjacent quoted texts, joined.
    std::string strings() {
        std::string out;
        do {
            out += quoted();
            skip_blanks();
        } while (peek('\'') || peek('"'));
        return out;
    }

    std::uint32_t hex_digits(int count) {
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k) {
            if (i_ >= s_.size() || !is_hex(s_[i_])) fail("truncated escape");
            char h = s_[i_++];
            // Setting bit 0x20 folds upper case to lower, so F gives 15 like f. Callers ask for 8
            // digits at most, which just fill the 32 bits of v.
            v = v * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        return v;
    }

    std::string quoted() {
        char quote = s_[i_++];
        std::string out;
        while (true) {
            if (i_ >= s_.size() || s_[i_] == '\n') fail("unterminated string literal");
            char c = s_[i_];
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t start = i_;
                std::uint32_t cp;
                if (!utf8::next(s_, i_, cp)) throw ValueError("text is not valid UTF-8");
                out.append(s_, start, i_ - start);
                continue;
            }
            ++i_;
            if (c == quote) return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unterminated string literal");
            char e = s_[i_++];
            switch (e) {
                case '\n': break;
                case '\\': out += '\\'; break;
                case '\'': out += '\''; break;
                case '"': out += '"'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                // The digits name a code point, not a byte: \xe9 adds the two UTF-8 bytes of
                // U+00E9.
                case 'x': append_utf8(out, hex_digits(2)); break;
                case 'u': append_utf8(out, hex_digits(4)); break;
                case 'U': append_utf8(out, hex_digits(8)); break;
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits, the first already in e: \101 is 65, the letter
                        // A.
                        std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                            v = v * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
                        append_utf8(out, v);
                    } else if (e == 'N') {
                        fail("named escapes are not supported");
                    } else {
                        // An unknown escape keeps its backslash.
                        out += '\\';
                        out += e;
                    }
            }
        }
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

// Spells keys the JSON way: True becomes true, None becomes null and 1.0 stays 1.0. Arrays and
// objects have no key form and throw.
std::string key_text(const Value& key) {
    switch (key.type()) {
        case Value::value_t::string: return key.get<std::string>();
        case Value::value_t::number_integer: return std::to_string(key.get<std::int64_t>());
        case Value::value_t::number_unsigned: return std::to_string(key.get<std::uint64_t>());
        case Value::value_t::number_float: return format_float(key.get<double>());
        case Value::value_t::boolean: return key.get<bool>() ? "true" : "false";
        case Value::value_t::null: return "null";
        default: throw TypeError(std::string("keys must be str, int, float, bool or None, not ") + key.type_name());
    }
}

Value parse_literal(const std::string& text) { return LiteralParser(text).parse(); }

namespace {

// Moves `i` past a run of digits; false when there is none.
bool digits(const std::string& t, std::size_t& i) {
    std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
}

void sign(const std::string& t, std::size_t& i) {
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
}

// [+-]digits
bool whole_integer(const std::string& t) {
    std::size_t i = 0;
    sign(t, i);
    // Leading zeros pass here, unlike in a literal: convert_text turns 007 into 7.
    return digits(t, i) && i == t.size();
}

// With `need_point`: blanks, [+-](digits.[digits] | .digits)[(e|E)[+-]digits], blanks.
// Without: [+-]digits(e|E)[+-]digits, nothing around it.
bool decimal(const std::string& t, bool need_point) {
    std::size_t i = 0, end = t.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    if (need_point) {
        while (i < end && blank(t[i])) ++i;
        while (end > i && blank(t[end - 1])) --end;
    }
    std::string s = t.substr(i, end - i);
    std::size_t k = 0;
    sign(s, k);
    bool before = digits(s, k), after = false;
    if (need_point) {
        if (k >= s.size() || s[k] != '.') return false;
        ++k;
        after = digits(s, k);
        // Digits may be missing on one side of the point but not on both: 5. and .5 pass, a lone
        // point does not.
        if (!before && !after) return false;
    } else if (!before) {
        return false;
    }
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        sign(s, k);
        if (!digits(s, k)) return false;
    } else if (!need_point) {
        // Without a point it takes an exponent to make a float, so 12 is refused and 1e5 passes.
        return false;
    }
    return k == s.size();
}

}  // namespace

Value convert_text(const std::string& t) {
    // The bracket may stand anywhere, so a[1] is parsed and throws instead of staying text, while
    // (1, 2) has none and stays text.
    if (t.find_first_of("[{") != std::string::npos) return parse_literal(t);
    if (t == "true") return Value(true);
    if (t == "false") return Value(false);
    // Tested before the floats so that whole numbers stay integers; one too large for int64
    // throws.
    if (whole_integer(t)) return integer_value(t);
    if (t.find('.') != std::string::npos) {
        // A point commits the text to being a float: 1.5 converts, v1.2 throws.
        if (!decimal(t, true)) throw ValueError("could not convert string to float: '" + t + "'");
        // strtod skips leading blanks and stops at trailing ones, so the untrimmed text gives the
        // number that decimal accepted.
        return Value(std::strtod(t.c_str(), nullptr));
    }
    if (decimal(t, false)) return Value(std::strtod(t.c_str(), nullptr));
    return Value(t);
}

}  // namespace velquin
