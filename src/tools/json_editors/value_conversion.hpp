#pragma once
// Turning text handed to an editor into the value it spells, and the literal notation parser.
#include <string>

#include "core/value.hpp"

namespace velquin {

// Text containing "[" or "{" is parsed as a literal (parse_literal); exactly "true" / "false"
// become booleans; a whole signed integer ("-5", "007") an integer; text with "." or in
// exponent form ("1.5", "5.", "1e-05") a fractional number (ValueError when it is not one);
// anything else stays text.
Value convert_text(const std::string& text);

// Parses one literal: lists [..], tuples (..) (one element needs a trailing comma), maps
// {k: v}, sets {a, b}, texts in single or double quotes with backslash escapes, numbers with
// optional sign and exponent, True, False, None. Tuples are arrays, sets arrays without
// repeats, map keys their text form. Never evaluates anything: a name, an operator or a blank
// before the first character fails (SyntaxError for bad grammar, ValueError for a
// well-formed but disallowed part, TypeError for an unhashable set element or map key).
Value parse_literal(const std::string& text);

}  // namespace velquin

namespace velquin {

// The text a map key is stored under: text as it is; an integer, fractional number, boolean
// or null as its JSON text ("1", "0.5", "true", "null"). TypeError for any other value.
std::string key_text(const Value& key);

}  // namespace velquin
