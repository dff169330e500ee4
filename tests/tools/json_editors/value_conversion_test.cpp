// Text handed to an editor becomes the value it spells; the literal notation is parsed, never
// evaluated.
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "tools/json_editors/json_editor.hpp"
#include "tools/json_editors/value_conversion.hpp"

namespace velquin {
namespace {

// The error class a row expects; `no` means the conversion has to succeed.
enum class Fails { no, value, syntax, type };

struct Row {
    const char* text;
    const char* expected;  // compact JSON of the result (5 and 5.0 differ); unused when it fails
    Fails fails = Fails::no;
};

Fails kind_of(const std::exception& e) {
    // A dynamic_cast also matches classes derived from its target and the first match wins, so if
    // one of these classes derives from another, the derived one has to be tested first.
    if (dynamic_cast<const SyntaxError*>(&e)) return Fails::syntax;
    if (dynamic_cast<const ValueError*>(&e)) return Fails::value;
    if (dynamic_cast<const TypeError*>(&e)) return Fails::type;
    ADD_FAILURE() << "unexpected error kind: " << e.what();
    return Fails::no;
}

// Both ways out compare with `row.fails`: a text that converts although an error was expected
// fails after the conversion, and one that throws although a value was expected, or throws another
// kind, fails in the handler.
void check(const Row& row) {
    SCOPED_TRACE(std::string("text: ") + row.text);
    try {
        Value v = JSONEditor::_to_correct_type(Value(row.text));
        EXPECT_EQ(row.fails, Fails::no) << "converted to " << v.dump();
        if (row.fails == Fails::no) {
            EXPECT_EQ(v.dump(), row.expected);
        }
    } catch (const std::exception& e) {
        EXPECT_EQ(kind_of(e), row.fails) << e.what();
    }
}

TEST(ValueConversion, PlainTexts) {
    // A dot commits a text to being a number, so "a.b" and "." are errors while "no_equipment"
    // stays text. Spaces are accepted around "2.5" but make " 5" plain text. Twenty nines exceed
    // 64 bits and give an error, not a rounded number.
    const Row rows[] = {
        {"5", "5"},
        {"007", "7"},
        {"-5", "-5"},  // whole signed integers are numbers
        {"+5", "5"},
        {"-5.0", "-5.0"},
        {"5.", "5.0"},
        {".5", "0.5"},
        {" 2.5 ", "2.5"},
        {"1.5e3", "1500.0"},
        {"1e5", "100000.0"},  // exponent form is a number
        {"1e-05", "1e-05"},
        {"true", "true"},
        {"false", "false"},
        {"True", "\"True\""},
        {"None", "\"None\""},
        {"TRUE", "\"TRUE\""},
        {"", "\"\""},
        {" 5", "\" 5\""},
        {"no_equipment", "\"no_equipment\""},
        {"(1, 2)", "\"(1, 2)\""},
        {"1.2.3", "", Fails::value},
        {".", "", Fails::value},
        {"a.b", "", Fails::value},
        {"99999999999999999999", "", Fails::value},
    };
    for (const auto& row : rows) check(row);
}

TEST(ValueConversion, Literals) {
    // Brackets decide the shape: `(4)` is just 4, `(3,)` is a list of one, `{1, 2, 1}` drops its
    // duplicate and `{}` is an object. For a repeated key the last value wins. Lower-case `true`
    // is an error in here although it converts when it is the whole text. Lists and tuples as keys
    // or set members give a TypeError.
    const Row rows[] = {
        {"[80,200]", "[80,200]"},
        {"['left_walking_event','speech_close']", R"(["left_walking_event","speech_close"])"},
        {"{'a': 1, \"b\": [True, False, None]}", R"({"a":1,"b":[true,false,null]})"},
        {"{'a': 1, 'a': 2, 'b': 3}", R"({"a":2,"b":3})"},
        {"[(1, 2), (3,), (), (4)]", "[[1,2],[3],[],4]"},
        {"[{1, 2, 1}, {}]", "[[1,2],{}]"},
        {"['\xff']", "", Fails::value},
        {"{1: 'a', 0.5: 'b', True: 'c', None: 'd'}", R"({"1":"a","0.5":"b","true":"c","null":"d"})"},
        {"[-1.5, +2, -1e3, 1e-5, .25]", "[-1.5,2,-1000.0,1e-05,0.25]"},
        {"[\n  1,\n  2,\n]", "[1,2]"},
        {R"(['it\'s', "q\"", '\u00e9\n', 'a' 'b', '\d'])", R"(["it's","q\"","é\n","ab","\\d"])"},
        {"[true]", "", Fails::value},
        {"[null]", "", Fails::value},
        {"abc[1]", "", Fails::value},
        {"[__import__('os')]", "", Fails::value},
        {"[1+2]", "", Fails::syntax},
        {"[--1]", "", Fails::value},
        {" [1]", "", Fails::syntax},
        {"\t[1]", "", Fails::syntax},
        {"[1, 2", "", Fails::syntax},
        {"[1 2]", "", Fails::syntax},
        {"[007]", "", Fails::syntax},
        {"['open", "", Fails::syntax},
        {"[1][0]", "", Fails::syntax},
        {"{[1]: 2}", "", Fails::type},
        {"{(1, 2): 3}", "", Fails::type},
        {"{[1], 2}", "", Fails::type},
        {"{([1],)}", "", Fails::type},
    };
    for (const auto& row : rows) check(row);
}

TEST(ValueConversion, DeepNestingFailsCleanly) {
    // The temporary string lives until the end of this full expression, so the pointer in the row
    // stays valid during `check`; a row stored in a variable first would be left dangling.
    check({std::string(1000, '[').c_str(), "", Fails::syntax});
}

TEST(ValueConversion, ValuesThatAreNotTextAreKeptAsTheyAre) {
    for (const Value& v : {Value(true), Value(1e-05), Value(-3), Value(nullptr), Value::parse("[80, 200]"),
                           Value::parse(R"({"a": {"b": 1}})")}) {
        Value out = JSONEditor::_to_correct_type(v);
        EXPECT_EQ(out.dump(), v.dump());
        EXPECT_EQ(out.type(), v.type());
    }
}

// Keys take their JSON spelling, and 100.0 keeps its ".0", so it stays distinct from the key of
// the integer 100. An array has no key text and throws the same TypeError that the literal rows
// with list keys expect.
TEST(ValueConversion, KeyText) {
    EXPECT_EQ(key_text(Value(1)), "1");
    EXPECT_EQ(key_text(Value(0.5)), "0.5");
    EXPECT_EQ(key_text(Value(100.0)), "100.0");
    EXPECT_EQ(key_text(Value(false)), "false");
    EXPECT_EQ(key_text(Value(nullptr)), "null");
    EXPECT_THROW(key_text(Value::array()), TypeError);
}

}  // namespace
}  // namespace velquin
