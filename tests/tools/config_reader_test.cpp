// The one typed reader of configuration values: what a whole number is, ranges, and messages
// that name the file and the key.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <optional>
#include <string>

#include "core/errors.hpp"
#include "tools/config_checks.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/json_format.hpp"

namespace velquin {
namespace {

// Each enumerator except value matches one catch branch in the test below, so a row fixes the
// class of the error as well as its text. A value of the wrong kind is a type_error; a value of
// the right kind that is out of range or not among the choices is a value_error.
enum class Outcome { value, type_error, value_error, key_error };

// One row of the table. What expected holds depends on outcome: the value itself for value, only
// the words after "must be " for type_error and value_error, and the whole message for key_error.
struct Case {
    const char* stored;  // JSON text under "k" ("" for no key)
    // Wraps the typed result in a Value, so that ints, doubles, lists and texts can all share one
    // table and one comparison.
    std::function<Value(const ConfigReader&)> read;
    Outcome outcome;
    Value expected;  // the value read, or the message
};

// Turns an empty optional into JSON null, so a null that was read and accepted can be compared
// with the nullptr in the table.
Value of(std::optional<int> n) { return n ? Value(*n) : Value(nullptr); }

TEST(ConfigReader, OneRuleForEveryKindAndMessagesNamingTheKey) {
    auto integer = [](const ConfigReader& c) { return Value(c.integer("section/k")); };
    auto at_least_1 = [](const ConfigReader& c) { return Value(c.integer("section/k", 1)); };
    // The optional reader accepts null besides whole numbers from 1, and its messages put "null or
    // " before the range. A 0 is still refused: it does not count as null.
    auto queue = [](const ConfigReader& c) { return of(c.optional_integer("section/k", 1)); };
    auto number = [](const ConfigReader& c) { return Value(c.number("section/k")); };
    auto colour = [](const ConfigReader& c) { return Value(c.integers("section/k", 0, 255)); };
    auto texts = [](const ConfigReader& c) { return Value(c.texts("section/k")); };
    auto boolean = [](const ConfigReader& c) { return Value(c.boolean("section/k")); };
    // Both bounds are inclusive: the rows accept 0 and 1 and refuse 1.5 and -0.25.
    auto fraction = [](const ConfigReader& c) { return Value(c.number("section/k", 0, 1)); };
    // With a lower bound alone the message changes from a range to "of at least 0", and the value
    // must still be finite.
    auto seconds = [](const ConfigReader& c) { return Value(c.number("section/k", 0)); };
    auto fractions = [](const ConfigReader& c) { return Value(c.numbers("section/k", 0, 1)); };
    auto hand = [](const ConfigReader& c) { return Value(c.choice("section/k", {"Left", "Right"})); };
    auto pixel = [](const ConfigReader& c) { return Value(c.pixel_position("section/k")); };
    auto map = [](const ConfigReader& c) { return c.map("section/k"); };
    const std::string position = "a pixel position [x, y] of two numbers from -100000 to 100000, not ";
    // With no range given, the limits of a 32-bit int still apply. 4294967297 is 2^32 + 1 and
    // would become 1 if it were narrowed before the check, so the range has to be tested on the
    // wide value.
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
        {"\"0.5\"", number, Outcome::type_error, "a finite number, not \"0.5\""},
        {"true", number, Outcome::type_error, "a finite number, not true"},
        {"NaN", number, Outcome::value_error, "a finite number, not NaN"},
        {"-Infinity", number, Outcome::value_error, "a finite number, not -Infinity"},
        {"1e999", number, Outcome::value_error, "a finite number, not Infinity"},
        {"0", fraction, Outcome::value, 0.0},
        {"1", fraction, Outcome::value, 1.0},
        {"1.5", fraction, Outcome::value_error, "a number from 0 to 1, not 1.5"},
        {"-0.25", fraction, Outcome::value_error, "a number from 0 to 1, not -0.25"},
        {"NaN", fraction, Outcome::value_error, "a number from 0 to 1, not NaN"},
        {"0", seconds, Outcome::value, 0.0},
        {"-1e-05", seconds, Outcome::value_error, "a finite number of at least 0, not -1e-05"},
        {"[0.1, 1]", fractions, Outcome::value, Value::parse("[0.1, 1.0]")},
        {"[0.1, 2]", fractions, Outcome::value_error, "a list of numbers from 0 to 1, not [0.1,2]"},
        {"[0.1, \"a\"]", fractions, Outcome::type_error, "a list of numbers from 0 to 1, not [0.1,\"a\"]"},
        {"\"Left\"", hand, Outcome::value, "Left"},
        {"\"left\"", hand, Outcome::value_error, "\"Left\" or \"Right\", not \"left\""},
        {"\"Caf\\u00e9\"", hand, Outcome::value_error, "\"Left\" or \"Right\", not \"Caf\xc3\xa9\""},
        {"1", hand, Outcome::type_error, "\"Left\" or \"Right\", not 1"},
        {"[80, 200]", pixel, Outcome::value, Value::parse("[80, 200]")},
        {"[-100000, 100000]", pixel, Outcome::value, Value::parse("[-100000, 100000]")},
        {"[1]", pixel, Outcome::type_error, position + "[1]"},
        {"[1, 2, 3]", pixel, Outcome::type_error, position + "[1,2,3]"},
        // Truncated toward zero, as the body position takes a target.
        {"[80.5, -0.7]", pixel, Outcome::value, Value::parse("[80, 0]")},
        {"[80, Infinity]", pixel, Outcome::value_error, position + "[80,Infinity]"},
        {"[\"80\", 0]", pixel, Outcome::type_error, position + "[\"80\",0]"},
        {"[100001, 0]", pixel, Outcome::value_error, position + "[100001,0]"},
        {"{\"x\": 1}", pixel, Outcome::type_error, position + "{\"x\":1}"},
        {"{}", map, Outcome::value, Value::object()},
        {"[]", map, Outcome::type_error, "a map, not []"},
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
        // The rows share the same assertions, so the stored text is what tells which row failed.
        SCOPED_TRACE(c.stored);
        Value section = Value::object();
        // An empty text leaves the section present but without "k", which is the key_error case.
        // The rest go through read_json, because some rows hold NaN and Infinity, which standard
        // JSON cannot spell.
        if (*c.stored) section["k"] = read_json(c.stored);
        const ConfigReader reader = document_config_reader({{"section", section}});
        // The tail is fetched as a string only for the two outcomes that store one there. Fetching
        // it from a row such as 5 would throw here, outside the try block, and end the test.
        const std::string message = c.outcome == Outcome::key_error || c.outcome == Outcome::value
                                        ? ""
                                        : "config.json: section/k must be " + c.expected.get<std::string>();
        try {
            // A row that expects an error but gets a value fails on the next line. An exception of
            // some other class is not caught here and fails the whole test.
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
            // Compared with expected directly, since a missing key has no "must be" part and
            // message is empty for these rows.
            EXPECT_EQ(Value(e.what()), c.expected);
        }
    }
    // A key missing on the way is named whole.
    try {
        // The document is empty, so the lookup already fails at "general". The message must still
        // give the full path that was asked for, not just the first step that was missing.
        document_config_reader(Value::object()).text("general/view/window_name");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "config.json: general/view/window_name is missing");
    }
}

// Reads the settings file from the source tree and returns a fresh Value on each call, so a test
// can alter its copy without touching the next one. A file that cannot be opened leaves the text
// empty, and read_json then gets an empty string.
Value shipped_config() {
    std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/data/config.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return read_json(text.str());
}

// The shipped settings pass the start-up checks, also with what the program itself writes into
// them: the start-up dialog's left-hand choice and calibrated targets off the image's edge.
TEST(ConfigChecks, AcceptWhatIsShippedAndWhatTheProgramWrites) {
    Value config = shipped_config();
    EXPECT_NO_THROW(config_checks::check_all(document_config_reader(config)));
    config["modules"]["hand"]["dom_hand"] = "Left";
    // All four walking triggers get the same landmark, so the checks must not demand that triggers
    // use different ones.
    for (const char* walking : {"left_walking", "right_walking", "up_walking", "down_walking"})
        config["body_gestures"]["extremity_triggers"][walking]["landmark"] = "right_wrist_extremity";
    // The x of -12 lies left of the image, so a check that refused negative coordinates would
    // reject a target the program had calibrated itself.
    config["body_gestures"]["extremity_triggers"]["up"]["coordinates"] = Value::parse("[-12, 640]");
    config["modules"]["body"]["mode"] = "equipment";
    EXPECT_NO_THROW(config_checks::check_all(document_config_reader(config)));
}

// Rules beyond one value's kind: names that must name something, and the game keys.
TEST(ConfigChecks, RefuseNamesThatNameNothing) {
    // One change to the shipped settings: pointer says where json is written, and message is how
    // the error must begin. A null message means the change has to be accepted.
    struct Row {
        const char* what;
        const char* pointer;
        const char* json;
        const char* message;
    };
    // In a JSON pointer ~1 stands for a slash, so a~1b names the single key "a/b". Such a name has
    // to be refused because the reader splits its paths at slashes and could not reach it.
    const Row rows[] = {
        {"calibrating a trigger there is not", "/modules/body/calibrate_triggers/selected_triggers_to_calibrate",
         R"(["up", "nose"])",
         "config.json: modules/body/calibrate_triggers/selected_triggers_to_calibrate must be a list of names of "
         "body_gestures/extremity_triggers, not [\"up\",\"nose\"]"},
        {"a trigger name with a slash", "/body_gestures/extremity_triggers/a~1b", R"({"landmark": "nose_extremity"})",
         "config.json: body_gestures/extremity_triggers must be a map whose names hold no \"/\", not "},
        {"a walking key no game key", "/events/extremity_walking/up_key", R"("W")",
         "config.json: events/extremity_walking/up_key must be a key name of the game keys, not \"W\""},
        {"a clicking trigger's key is not sent", "/body_gestures/extremity_triggers/up",
         R"({"landmark": "nose_extremity", "coordinates": [1, 2], "activated": true, "action": "left_click",
             "key": "any"})",
         nullptr},
        {"a game walking gesture there is not", "/events/gaming_extremity_walking/walking_extremities/jump", R"("w")",
         "config.json: events/gaming_extremity_walking/walking_extremities must be a map of the gestures "
         "left_walking_extremity, right_walking_extremity, up_walking_extremity, down_walking_extremity to key "
         "names, not "},
        {"an exercise state without its switch", "/body_gestures/exercises/equipment/bicep_curl/states/bicep_curl_up",
         "{}", "config.json: body_gestures/exercises/equipment/bicep_curl/states/bicep_curl_up/activated is missing"},
        {"a key colour of two", "/events/keyboard/default_key_bg_colour", "[64, 64]",
         "config.json: events/keyboard/default_key_bg_colour must be three whole numbers from 0 to 255 (blue, "
         "green, red), not [64,64]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Value config = shipped_config();
        // Starts from settings that pass and replaces or adds one value, creating the name if it
        // is not there, so an error comes from this row's change alone. Writing {} over the
        // exercise state removes its activated switch.
        config[Value::json_pointer(row.pointer)] = read_json(row.json);
        try {
            config_checks::check_all(document_config_reader(config));
            EXPECT_EQ(row.message, nullptr) << "accepted";
        } catch (const Error& e) {
            // Stops here if a row that should be accepted was refused, because the prefix test
            // below cannot take a null pointer.
            ASSERT_NE(row.message, nullptr) << e.what();
            // Calling rfind with position 0 tests for a prefix. Some rows end at "not " because
            // the message goes on with the whole map, which would tie the test to the shipped
            // settings.
            EXPECT_EQ(std::string(e.what()).rfind(row.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace velquin
