// The one typed reader of configuration values: what a whole number is, ranges, and messages
// that name the file and the key.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/errors.hpp"
#include "tools/config_reader.hpp"

namespace velquin {
namespace {

enum class Outcome { value, type_error, value_error, key_error };

struct Case {
    const char* stored;  // JSON text under "k" ("" for no key)
    std::function<Value(const ConfigReader&)> read;
    Outcome outcome;
    Value expected;  // the value read, or the message
};

Value of(std::optional<int> n) { return n ? Value(*n) : Value(nullptr); }

TEST(ConfigReader, OneRuleForEveryKindAndMessagesNamingTheKey) {
    auto integer = [](const ConfigReader& c) { return Value(c.integer("section/k")); };
    auto at_least_1 = [](const ConfigReader& c) { return Value(c.integer("section/k", 1)); };
    auto queue = [](const ConfigReader& c) { return of(c.optional_integer("section/k", 1)); };
    auto number = [](const ConfigReader& c) { return Value(c.number("section/k")); };
    auto colour = [](const ConfigReader& c) { return Value(c.integers("section/k", 0, 255)); };
    auto texts = [](const ConfigReader& c) { return Value(c.texts("section/k")); };
    auto boolean = [](const ConfigReader& c) { return Value(c.boolean("section/k")); };
    const std::string any = "a whole number from -2147483648 to 2147483647, not ";
    const std::string from_1 = "a whole number from 1 to 2147483647, not ";
    const Case cases[] = {
        {"5", integer, Outcome::value, 5},
        {"-5", integer, Outcome::value, -5},
        {"2147483647", integer, Outcome::value, 2147483647},
        {"5.0", integer, Outcome::type_error, any + "5.0"},
        {"1e2", integer, Outcome::type_error, any + "100.0"},
        {"true", integer, Outcome::type_error, any + "true"},
        {"\"5\"", integer, Outcome::type_error, any + "\"5\""},
        {"null", integer, Outcome::type_error, any + "null"},
        {"4294967297", integer, Outcome::value_error, any + "4294967297"},  // would wrap to 1
        {"2147483648", integer, Outcome::value_error, any + "2147483648"},
        {"-2147483649", integer, Outcome::value_error, any + "-2147483649"},
        {"1", at_least_1, Outcome::value, 1},
        {"0", at_least_1, Outcome::value_error, from_1 + "0"},
        {"null", queue, Outcome::value, nullptr},
        {"7", queue, Outcome::value, 7},
        {"0", queue, Outcome::value_error, "null or " + from_1 + "0"},
        {"-1", queue, Outcome::value_error, "null or " + from_1 + "-1"},
        {"2.5", queue, Outcome::type_error, "null or " + from_1 + "2.5"},
        {"5", number, Outcome::value, 5.0},
        {"0.5", number, Outcome::value, 0.5},
        {"\"0.5\"", number, Outcome::type_error, "a number, not \"0.5\""},
        {"true", number, Outcome::type_error, "a number, not true"},
        {"[0, 255, 3]", colour, Outcome::value, Value::parse("[0, 255, 3]")},
        {"[0, 256, 3]", colour, Outcome::value_error, "a list of whole numbers from 0 to 255, not [0,256,3]"},
        {"[0.0, 1, 2]", colour, Outcome::type_error, "a list of whole numbers from 0 to 255, not [0.0,1,2]"},
        {"[\"a\", \"b\"]", texts, Outcome::value, Value::parse("[\"a\", \"b\"]")},
        {"[\"a\", 1]", texts, Outcome::type_error, "a list of texts, not [\"a\",1]"},
        {"false", boolean, Outcome::value, false},
        {"0", boolean, Outcome::type_error, "true or false, not 0"},
        {"", integer, Outcome::key_error, "config.json: section/k is missing"},
        {"", number, Outcome::key_error, "config.json: section/k is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Value section = Value::object();
        if (*c.stored) section["k"] = Value::parse(c.stored);
        const ConfigReader reader = document_config_reader({{"section", section}});
        const std::string message = c.outcome == Outcome::key_error || c.outcome == Outcome::value
                                        ? ""
                                        : "config.json: section/k must be " + c.expected.get<std::string>();
        try {
            Value got = c.read(reader);
            EXPECT_EQ(c.outcome, Outcome::value);
            EXPECT_EQ(got, c.expected);
        } catch (const TypeError& e) {
            EXPECT_EQ(c.outcome, Outcome::type_error);
            EXPECT_EQ(std::string(e.what()), message);
        } catch (const ValueError& e) {
            EXPECT_EQ(c.outcome, Outcome::value_error);
            EXPECT_EQ(std::string(e.what()), message);
        } catch (const KeyError& e) {
            EXPECT_EQ(c.outcome, Outcome::key_error);
            EXPECT_EQ(Value(e.what()), c.expected);
        }
    }
    // A key missing on the way is named whole.
    try {
        document_config_reader(Value::object()).text("general/view/window_name");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "config.json: general/view/window_name is missing");
    }
}

}  // namespace
}  // namespace velquin
