/*
 * Turns JSON text into a Value and back, with the same nesting limit both ways. Reading is a
 * recursive descent over one byte position, and the first problem ends it with a ValueError naming
 * line and column. Writing recurses over the Value in two styles: indented ASCII for files, and a
 * single line that keeps readable characters as they are for messages. The two require_ functions
 * let a caller refuse a value before storing it, and walk it with a list of pending nodes. Finite
 * floats stay floats across a round trip, because they are written with a point or an exponent.
 */
#include "tools/json_editors/json_format.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/errors.hpp"
#include "tools/json_editors/utf8.hpp"

namespace velquin {
namespace {

// Keeps only a reference to the text, so the text must outlive the reader. Parsing methods start
// with i_ on the first byte of their construct and leave it just past the last one, which is how
// they chain without passing positions.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    Value document() {
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            fail("unexpected byte-order mark (save the file as UTF-8 without one)");
        skip_blanks();
        Value v = value(0);
        skip_blanks();
        if (i_ != s_.size()) fail("extra data after the document");
        return v;
    }

private:
    // Counts from the start of the text up to i_, so i_ must stand at the offending place when
    // this is called. Columns count bytes, not characters: an "é", two bytes in UTF-8, moves the
    // column by two.
    [[noreturn]] void fail(const std::string& problem) const {
        std::size_t line = 1, column = 1;
        for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) {
            if (s_[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw ValueError(problem + " at line " + std::to_string(line) + " column " + std::to_string(column));
    }

    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // Does not look at what follows the word: of "truex" it takes "true", and the caller then
    // fails at the x.
    bool take_word(const char* word) {
        std::size_t n = std::char_traits<char>::length(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }

    // Depth counts scalars too: the document is at 0 and a member or element is one deeper than
    // its container, so a container at MAX_NESTING can only be empty. The check also bounds the
    // recursion, and with it the stack.
    Value value(int depth) {
        if (depth > MAX_NESTING) fail("nesting too deep");
        if (i_ >= s_.size()) fail("expecting a value");
        char c = s_[i_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"') return Value(string());
        if (take_word("true")) return Value(true);
        if (take_word("false")) return Value(false);
        if (take_word("null")) return Value(nullptr);
        if (take_word("NaN")) return Value(std::numeric_limits<double>::quiet_NaN());
        if (take_word("Infinity")) return Value(std::numeric_limits<double>::infinity());
        // Tried before number(), which would take the minus and then fail on the I.
        if (take_word("-Infinity")) return Value(-std::numeric_limits<double>::infinity());
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        fail("expecting a value");
    }

    Value object(int depth) {
        ++i_;
        Value obj = Value::object();
        skip_blanks();
        if (take('}')) return obj;
        while (true) {
            skip_blanks();
            // Also reached after a comma, so the trailing comma in {"a": 1,} is refused here.
            if (i_ >= s_.size() || s_[i_] != '"') fail("expecting a member name in double quotes");
            std::string key = string();
            skip_blanks();
            if (!take(':')) fail("expecting ':' after a member name");
            skip_blanks();
            // A repeated name keeps its first place and takes the last value.
            obj[key] = value(depth + 1);
            skip_blanks();
            if (take('}')) return obj;
            if (!take(',')) fail("expecting ',' or '}'");
        }
    }

    Value array(int depth) {
        ++i_;
        Value arr = Value::array();
        skip_blanks();
        if (take(']')) return arr;
        while (true) {
            skip_blanks();
            // After a comma a value must follow: [1,] fails here at the closing bracket.
            arr.push_back(value(depth + 1));
            skip_blanks();
            if (take(']')) return arr;
            if (!take(',')) fail("expecting ',' or ']'");
        }
    }

    // Shifts the digits read so far left by four bits for each new one: 00e9 gives 0xE9. Upper and
    // lower case may be mixed.
    std::uint32_t hex4() {
        if (i_ + 4 > s_.size()) fail("invalid \\u escape");
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char h = s_[i_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= h - '0';
            else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
            else fail("invalid \\u escape");
        }
        return v;
    }

    // Expects i_ on the opening quote. Escapes are decoded; other characters are copied byte for
    // byte once utf8::next has accepted them.
    std::string string() {
        ++i_;
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail("unterminated text");
            auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            // Raw line breaks and tabs fall under this too; they must come as \n and \t.
            if (c < 0x20) fail("control character in text");
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size()) fail("unterminated text");
                char e = s_[i_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        std::uint32_t cp = hex4();
                        if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
                            std::size_t save = i_;
                            i_ += 2;
                            std::uint32_t low = hex4();
                            if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            else i_ = save;
                        }
                        // A lone surrogate cannot be held in UTF-8 text.
                        if (cp >= 0xD800 && cp <= 0xDFFF) fail("lone surrogate in \\u escape");
                        utf8::append(out, cp);
                        break;
                    }
                    // Steps back so that the message points at the letter after the backslash.
                    default: --i_; fail("invalid escape");
                }
                continue;
            }
            std::size_t start = i_;
            std::uint32_t cp;
            if (!utf8::next(s_, i_, cp)) fail("text is not valid UTF-8");
            out.append(s_, start, i_ - start);
        }
    }

    // Checks the grammar by hand, since strtod alone would accept forms that JSON does not have,
    // such as hexadecimal. Without point or exponent the result is an integer, otherwise a double:
    // 1 and 1.0 load as different types.
    Value number() {
        std::size_t start = i_;
        take('-');
        // A leading zero stands alone: of 012 only the 0 is read, and the caller fails at the 1.
        if (take('0')) {
        } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        } else {
            fail("invalid number");
        }
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("invalid number");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (!take('+')) take('-');
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("invalid number");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        if (integral) {
            std::int64_t v;
            auto r = std::from_chars(first, last, v);
            if (r.ec == std::errc() && r.ptr == last) return Value(v);
            // Goes back so that the message names the place where the number starts. Integers must
            // fit in 64 signed bits: 9223372036854775808 is refused rather than rounded to a
            // double.
            i_ = start;
            fail("integer out of range");
        }
        // strtod needs terminated text, so exactly the scanned characters are copied out.
        return Value(std::strtod(std::string(first, last).c_str(), nullptr));
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// `ascii`: every character outside printable ASCII escaped, as saved; else, for messages, text
// stays as it is and a byte that is no UTF-8 is shown as \xNN.
void write_text(std::string& out, const std::string& s, bool ascii = true) {
    static const char* hex = "0123456789abcdef";
    auto escape = [&](std::uint32_t u) {
        out += "\\u";
        // Highest digit first: shifts of 12, 8, 4 and 0 turn 0xE9 into 00e9.
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
    };
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp;
        const std::size_t start = i;
        if (!utf8::next(s, i, cp)) {
            if (ascii) throw ValueError("text is not valid UTF-8");
            const auto byte = static_cast<unsigned char>(s[start]);
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
            i = start + 1;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                // DEL and the control characters without a short form are escaped in both styles,
                // characters beyond ASCII only in the saved one.
                if (cp < 0x20 || cp == 0x7F || (ascii && cp > 0x7F)) {
                    if (cp > 0xFFFF) {
                        // Splits into a surrogate pair, the reverse of the reader's step: 0x1F600
                        // leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits
                        // 0x200 give DE00.
                        cp -= 0x10000;
                        escape(0xD800 + (cp >> 10));
                        escape(0xDC00 + (cp & 0x3FF));
                    } else {
                        escape(cp);
                    }
                } else {
                    out.append(s, start, i - start);
                }
        }
    }
    out += '"';
}

// Where the reader would stand at the end of `out`, as it names places in its messages.
std::string end_place(const std::string& out) {
    const auto last_break = out.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    const std::size_t column = out.size() - (last_break == std::string::npos ? 0 : last_break + 1) + 1;
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// `one_line`: without breaks and indentation, as messages show a value.
void write_value(std::string& out, const Value& v, int level, bool one_line) {
    // Refused before going deeper: the recursion must stay as shallow as the reader's.
    if (level > MAX_NESTING) throw ValueError("nesting too deep at " + end_place(out));
    // Takes the level of what comes next: members stand one deeper than their container, the
    // closing bracket on the container's own level.
    auto newline = [&](int lvl) {
        if (one_line) return;
        out += '\n';
        out.append(static_cast<std::size_t>(lvl * INDENT_AMOUNT), ' ');
    };
    switch (v.type()) {
        case Value::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                newline(level + 1);
                write_text(out, it.key(), !one_line);
                out += one_line ? ":" : ": ";
                write_value(out, it.value(), level + 1, one_line);
            }
            newline(level);
            out += '}';
            return;
        }
        case Value::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                newline(level + 1);
                write_value(out, e, level + 1, one_line);
            }
            newline(level);
            out += ']';
            return;
        }
        case Value::value_t::string: write_text(out, v.get_ref<const std::string&>(), !one_line); return;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Values above the signed 64-bit range are written here, but read_json refuses them as out
        // of range.
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Value::value_t::number_float: out += format_float(v.get<double>()); return;
        // Reached by kinds of Value that have no JSON form, such as binary data.
        default: throw TypeError(std::string("Object of type ") + v.type_name() + " is not JSON serializable");
    }
}

}  // namespace

Value read_json(const std::string& text) { return Reader(text).document(); }

void require_utf8(const Value& value) {
    auto check = [](const std::string& s) {
        std::uint32_t cp;
        for (std::size_t i = 0; i < s.size();)
            if (!utf8::next(s, i, cp)) throw ValueError("Text is not valid UTF-8");
    };
    // Without recursion: a value handed in from code may be nested deeper than any file.
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        // Refers into the value being checked, not into the list, so it stays valid after the pop
        // and the pushes.
        const Value& v = *pending.back();
        pending.pop_back();
        if (v.is_string()) check(v.get_ref<const std::string&>());
        if (v.is_object())
            for (auto it = v.begin(); it != v.end(); ++it) check(it.key());
        if (v.is_structured())
            for (const auto& element : v) pending.push_back(&element);
    }
}

// Throws when the value is too deep for write_json, else does nothing. Levels count as in
// write_value, from 0 at the root. A non-empty container at MAX_NESTING already has children one
// level too deep, so write_json is called at that point just for the exception it throws.
void require_writable_depth(const Value& value) {
    std::vector<std::pair<const Value*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [v, level] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        // The writer stops at the same level, with its own message for the place.
        if (level >= MAX_NESTING && !v->empty()) (void)write_json(value);
        for (const auto& element : *v) pending.emplace_back(&element, level + 1);
    }
}

std::string write_json(const Value& value) {
    std::string out;
    write_value(out, value, 0, false);
    return out;
}

// For display, not for storing: a byte that is not UTF-8 comes out as \xNN, an escape read_json
// refuses. A value nested too deep still throws.
std::string write_json_line(const Value& value) {
    std::string out;
    write_value(out, value, 0, true);
    return out;
}

// Writes the shortest digits that read back as the same double: plainly for decimal exponents from
// -4 to 15, otherwise with an exponent.
std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // to_chars writes no terminator, so the end comes from r.ptr.
    std::string sci(buf, r.ptr);  // e.g. "-1.5e+03": shortest digits
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    // Drops the point, leaving digits whose first one stands for ten to the power of the exponent:
    // 1.5e+03 gives "15" with exponent 3.
    for (std::size_t k = 0; k < e; ++k)
        if (sci[k] != '.') digits += sci[k];
    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.00015 is 1.5e-04: exponent -4 puts three zeros after the point, then 15.
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            // 1500 has digits 15 and exponent 3, so 4 - 2 = 2 zeros are added, giving 1500.0. The
            // ".0" makes the reader load a double again. Zero arrives as 0e+00 and becomes 0.0.
            out += digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0') + ".0";
        } else {
            // 12.5 has digits 125 and exponent 1, so the point goes after the first two digits.
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                   digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    // The exponent has a sign and at least two digits: 1e+16, 1.5e-07, 1e+100. It marks the number
    // as a double for the reader even when no point is written.
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + ebuf;
}

}  // namespace velquin
