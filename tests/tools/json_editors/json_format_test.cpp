// The data files' reader and the saved form.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin {
namespace {

// Binary mode keeps line breaks untranslated, so the golden comparison is byte for byte. A file
// that cannot be opened gives an empty string, which the reader refuses with "expecting a value".
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/tests/fixtures/json_editors/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(JsonFormat, GoldenSave) {
    // Escapes, number forms, member order, a repeated member, empty containers, no final
    // line break.
    EXPECT_EQ(write_json(read_json(fixture("save_input.json"))), fixture("save_golden.json"));
}

// The rows sit on both sides of each switch of form: 0.0001 is written plainly but 0.00001 as
// 1e-05, and 9999999999999998.0, the last double below 1e16, plainly but 1e16 with an exponent.
// Whole values keep ".0" so that they read back as floats, not integers.
TEST(JsonFormat, FloatForms) {
    const std::pair<double, const char*> rows[] = {
        {100.0, "100.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1.5e-7, "-1.5e-07"},
        {5e-324, "5e-324"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {1e22, "1e+22"},
        {-0.0, "-0.0"},
        {1234.5, "1234.5"},
        {std::nan(""), "NaN"},
        {-INFINITY, "-Infinity"},
    };
    for (const auto& [d, text] : rows) EXPECT_EQ(format_float(d), text);
}

TEST(JsonFormat, ReaderKinds) {
    Value v = read_json(R"({"i": 5, "f": 5.0, "e": 1e2, "n": -0, "s": "x", "t": [true, null]})");
    EXPECT_TRUE(v["i"].is_number_integer());
    EXPECT_TRUE(v["f"].is_number_float());
    EXPECT_TRUE(v["e"].is_number_float());
    EXPECT_TRUE(v["n"].is_number_integer());
    // NaN is unequal even to itself, so isnan is the only usable test. The spelling matters: "nan"
    // is refused below.
    EXPECT_TRUE(std::isnan(read_json("NaN").get<double>()));
}

TEST(JsonFormat, ReaderRefusals) {
    // Each row pairs a text with a fragment of its message. In "[01]" the 0 is already a complete
    // number, so the complaint is about the 1 where a comma or bracket should stand.
    const std::pair<const char*, const char*> rows[] = {
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"", "expecting a value"},
        {"{\"a\": 1,}", "member name"},
        {"{\"a\": 1}\n{}", "extra data after the document at line 2 column 1"},
        {"[1, 2", "expecting ',' or ']'"},
        {"{'a': 1}", "member name"},
        {"[01]", "expecting ',' or ']'"},
        {"[nan]", "expecting a value"},
        {"[\"a\x01\"]", "control character"},
        {"[\"\\x41\"]", "invalid escape"},
        {"[\"\xff\"]", "not valid UTF-8"},
        {"[\"\\ud800\"]", "lone surrogate"},
        {"[99999999999999999999]", "integer out of range"},
    };
    for (const auto& [text, problem] : rows) {
        SCOPED_TRACE(text);
        try {
            read_json(text);
            // Without this, a text the reader accepts would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    }
}

TEST(JsonFormat, WriterRefusesTextThatIsNotUtf8) {
    EXPECT_THROW(write_json(Value("\xc3")), ValueError);
}

// The writer takes what the reader takes and refuses the next level with the message the reader
// gives for the text it would have written; a depth far beyond it is refused the same way.
TEST(JsonFormat, WriterRefusesNestingTheReaderRefuses) {
    // Builds from the inside out: nested(0) is 0 and nested(2) is {"k": {"k": 0}}.
    auto nested = [](int levels) {
        Value v = 0;
        for (int i = 0; i < levels; ++i) v = Value{{"k", std::move(v)}};
        return v;
    };
    const Value deepest = nested(MAX_NESTING);
    EXPECT_EQ(read_json(write_json(deepest)), deepest);

    // The text the writer would write one level deeper: its only "0" is the deepest value.
    std::string text = write_json(Value::array({nested(MAX_NESTING - 1)}));
    // The outer array is one level too, so the 0 sits at depth MAX_NESTING. Replacing it with an
    // object adds one level: its member gets the full pad, its closing brace one indent less.
    const std::string pad((MAX_NESTING + 1) * INDENT_AMOUNT, ' ');
    text.replace(text.find('0'), 1, "{\n" + pad + "\"k\": 0\n" + pad.substr(INDENT_AMOUNT) + "}");
    std::string read_message;
    try {
        read_json(text);
    } catch (const ValueError& e) {
        read_message = e.what();
    }
    // An accepted text leaves the message empty and stops the test here, before anything is
    // compared with it.
    ASSERT_NE(read_message.find("nesting too deep at line"), std::string::npos) << read_message;
    // Both depths must give the same message, position included, because the first level too many
    // is at the same place however much lies beneath it.
    for (int levels : {MAX_NESTING + 1, 100000}) {
        SCOPED_TRACE(levels);
        try {
            write_json(Value::array({nested(levels - 1)}));
            ADD_FAILURE() << "written";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), read_message);
        }
    }
}

}  // namespace
}  // namespace velquin
