#pragma once
// The data files' own reader and writer.
#include <string>

#include "core/value.hpp"

namespace velquin {

// Indentation per nesting level of a saved file.
inline constexpr int INDENT_AMOUNT = 4;

// The deepest nesting the reader takes (the root is level 0); the writer refuses anything deeper.
inline constexpr int MAX_NESTING = 500;

// Standard JSON plus the constants NaN, Infinity and -Infinity. Object members keep the file's
// order; a repeated member name keeps its first place and its last value. A number without
// fraction or exponent is an integer. Throws ValueError "<problem> at line L column C"; a
// byte-order mark is refused.
Value read_json(const std::string& text);

// The saved form: indent 4, members in order, pure ASCII (\uXXXX escapes, lowercase hex,
// surrogate pairs above U+FFFF), floats in their shortest round-trip form (100.0, 0.0001,
// 1e-05, 1e+16, NaN, Infinity), "{}" and "[]" for empty containers, no final line break.
// Throws ValueError for text that is not valid UTF-8, and for nesting beyond MAX_NESTING with
// the reader's own message for that text ("nesting too deep at line L column C").
std::string write_json(const Value& value);

// A value on one line, as messages show it: the saved notation (NaN, Infinity, 100.0) with ","
// and ":" between items and no spaces, texts as they are (a byte that is no UTF-8 as \xNN).
std::string write_json_line(const Value& value);

// ValueError when a text or member name anywhere in `value` is not valid UTF-8 (it could not
// be saved).
void require_utf8(const Value& value);

// The writer's ValueError when `value` is nested deeper than MAX_NESTING: copying it would
// recurse as deep. Looks without recursion.
void require_writable_depth(const Value& value);

// The shortest text that reads back to `d`: plain notation with at least one digit after the
// point when the decimal exponent is in [-4, 16), else d.dde+XX.
std::string format_float(double d);

}  // namespace velquin
