/*
 * Draws the overlays on the camera image: hand area, keyboard, nose box, mode texts, exercise
 * counts and face marks. make_display_element() builds an element from its class name; update()
 * then stores a push of named values, and update_display() draws from what is stored. An update
 * passes through bind_values(), which fixes the set of names and fills in defaults, but the shape
 * of many values is checked only while drawing, by the small helpers such as number(), item() and
 * pixel(). A malformed value can therefore be accepted by update() and throw at the next draw.
 */
#include "tools/display_element.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string_view>

#include "core/errors.hpp"

namespace velquin {

namespace {

// One declared value name of an overlay's update; `required` ones have no default.
struct ValueDecl {
    const char* name;
    bool required;
    // Null unless the declaration gives something else, as the landmark lists do with an empty
    // array. Leaving out an optional value therefore resets it; the previous push is not
    // remembered here.
    Value fallback = nullptr;
};

// The values of one push with every declared name filled in, or a TypeError naming the fault.
Value bind_values(const char* cls, const Value& values, std::initializer_list<ValueDecl> decls) {
    std::string op = std::string(cls) + ".update()";
    // Null stands for a push without values, which suits elements whose names are all optional.
    if (!values.is_null() && !values.is_object()) {
        throw TypeError{op, "takes a map of named values, not:", values.dump()};
    }
    if (values.is_object()) {
        // Unknown names are looked for before missing ones, so a misspelt required name is
        // reported as the unexpected name it is.
        for (const auto& [name, value] : values.items()) {
            bool declared = false;
            for (const auto& decl : decls) declared = declared || name == decl.name;
            if (!declared) throw TypeError{op, "got an unexpected value name:", name};
        }
    }
    Value bound = Value::object();
    for (const auto& decl : decls) {
        // A name given with null counts as given. `required` thus demands that the name be there,
        // not that its value be non-null, and elements use null to say "nothing to show".
        if (values.is_object() && values.contains(decl.name)) {
            bound[decl.name] = values.at(decl.name);
        } else if (decl.required) {
            throw TypeError{op, "is missing the required value:", decl.name};
        } else {
            bound[decl.name] = decl.fallback;
        }
    }
    return bound;
}

double number(const Value& v, const char* what) {
    if (!v.is_number()) throw RuntimeError{what, "is not a number:", v.dump()};
    return v.get<double>();
}

// A fractional pixel position becomes an integer by truncation toward zero. The data files'
// checks hold their positions to the same bound.
int pixel(double v, const char* what) {
    // The test precedes the cast because converting NaN or a number beyond int is undefined. The
    // limit itself is still allowed, on either side of zero.
    if (!std::isfinite(v) || std::fabs(v) > limits::PIXEL) {
        throw RuntimeError{what, "is not a usable pixel position:", std::to_string(v)};
    }
    return static_cast<int>(v);
}

const Value& item(const Value& v, std::size_t index, const char* what) {
    // Asks only that the index exists, so longer lists pass; point2d() and colour() want an exact
    // length instead. The returned reference lives no longer than `v`.
    if (!v.is_array() || v.size() <= index) {
        throw RuntimeError{what, "has no item " + std::to_string(index) + ":", v.dump()};
    }
    return v[index];
}

const Value& member(const Value& v, const char* key, const char* what) {
    // The key is checked first because `v` is const, and its operator[] cannot add a missing key.
    if (!v.is_object() || !v.contains(key)) {
        throw RuntimeError{what, std::string("has no field \"") + key + "\":", v.dump()};
    }
    return v[key];
}

// An [x, y] pair of numbers.
cv::Point2d point2d(const Value& v, const char* what) {
    if (!v.is_array() || v.size() != 2) throw RuntimeError{what, "is not a pair of numbers:", v.dump()};
    return {number(v[0], what), number(v[1], what)};
}

cv::Point point(const Value& v, const char* what) {
    // Both coordinates must be numbers before either is turned into a pixel. [10.9, -3.9] becomes
    // (10, -3).
    cv::Point2d p = point2d(v, what);
    return {pixel(p.x, what), pixel(p.y, what)};
}

cv::Scalar colour(const Value& v, const char* what) {
    // The three numbers go to OpenCV in the order given, which for its images is blue, green, red.
    // Their range is not checked.
    if (!v.is_array() || v.size() != 3) throw RuntimeError{what, "is not a colour triple:", v.dump()};
    return {number(v[0], what), number(v[1], what), number(v[2], what)};
}

const std::string& text(const Value& v, const char* what) {
    if (!v.is_string()) throw RuntimeError{what, "is not a text:", v.dump()};
    return v.get_ref<const std::string&>();
}

bool truthy(const Value& v) {
    // Null, false, zero, an empty text and an empty list or map are false, everything else is
    // true. The text "0" is therefore true.
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

// A number or a text is never an empty collection, so callers go on to their own kind check and
// report it instead of drawing nothing.
bool empty_collection(const Value& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

// A fractional number the way the rest of the system writes it: the shortest digits that read
// back as the same number, a whole number keeping one decimal ("-3.0"), exponents outside
// 1e-4 .. 1e16 ("1e-05", "1.5e+16").
std::string float_text(double v) {
    // These two have no digits or exponent, and the parsing below relies on finding an "e".
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double.
    // The scientific form splits cleanly into digits and exponent: 123.45 comes out as
    // "1.2345e+02", that is digits "12345" and exponent 2.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // Outside this range the exponent form stays, with at least two exponent digits: 0.00001 gives
    // "1e-05".
    if (exponent < -4 || exponent >= 16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        std::string exp = std::to_string(std::abs(exponent));
        if (exp.size() < 2) exp = "0" + exp;
        return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp;
    }
    std::string out;
    if (exponent < 0) {
        // For 0.00012 the digits are "12" and the exponent -4, so three zeros go between the point
        // and the digits.
        out = "0." + std::string(-exponent - 1, '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
        // The digits end at or before the units place, so zeros fill the gap: "15" with exponent 3
        // becomes "1500.0", and "3" with exponent 0 becomes "3.0".
        out = digits + std::string(exponent + 1 - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits, after exponent + 1 of them: "12345" with exponent 2
        // becomes "123.45".
        out = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    }
    return sign + out;
}

std::string value_text(const Value& v) {
    // Texts are returned without the quotes that dump() would add. Floats go through float_text(),
    // so 2.0 keeps its decimal while the integer 2 is written "2".
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_number_float()) return float_text(v.get<double>());
    if (v.is_number()) return v.dump();
    if (v.is_null()) return "None";
    return v.dump();
}

bool holds_id(const Value& keys, const std::string& id) {
    // Null is taken as an empty set. Elements that are not texts are passed over without an error.
    if (keys.is_null()) return false;
    if (!keys.is_array()) throw RuntimeError{"a set of key ids", "is not a list:", keys.dump()};
    for (const auto& k : keys) {
        if (k.is_string() && k.get_ref<const std::string&>() == id) return true;
    }
    return false;
}

// Pixel position of a landmark given as fractions of the face box.
cv::Point2d in_box(const Value& landmark, const cv::Point2d& tl, double w, double h) {
    cv::Point2d uv = point2d(landmark, "a landmark");
    // With the box corner at (100, 50) and a size of 200 by 80, the landmark [0.5, 0.25] lands at
    // (200, 70). Fractions outside 0 to 1 are not refused and fall outside the box.
    return {tl.x + uv.x * w, tl.y + uv.y * h};
}

}  // namespace

// ---- base ---------------------------------------------------------------------------------

DisplayElement::DisplayElement()
    : _font(cv::FONT_HERSHEY_SIMPLEX),
      _colour_dict{{"red", cv::Scalar(0, 0, 255)},    {"blue", cv::Scalar(255, 0, 0)},
                   {"green", cv::Scalar(0, 255, 0)},  {"orange", cv::Scalar(0, 165, 255)},
                   {"black", cv::Scalar(0, 0, 0)},    {"white", cv::Scalar(255, 255, 255)}} {}

// Both base bodies throw, so a concrete element has to override update() as well as
// update_display().
void DisplayElement::update(const Value&) { throw NotImplementedError(std::vector<std::string>{}); }
void DisplayElement::update_display(cv::Mat&) { throw NotImplementedError(std::vector<std::string>{}); }

std::unique_ptr<DisplayElement> make_display_element(const std::string& type, const Value& args,
                                                     const ConfigReader& config) {
    // Evaluated only by the branches that call it, so `args` may lack height and width for the
    // other types. A missing field is reported under the element's type.
    auto size = [&](const char* key) { return pixel(number(member(args, key, type.c_str()), key), key); };
    if (type == "AreaOfInterestElement")
        return std::make_unique<AreaOfInterestElement>(size("height"), size("width"), config);
    if (type == "NoseBoxElement") return std::make_unique<NoseBoxElement>(size("height"), size("width"));
    if (type == "InAirKeyboardElement") return std::make_unique<InAirKeyboardElement>(config);
    if (type == "ActiveModeNameElement") return std::make_unique<ActiveModeNameElement>();
    if (type == "TranscribeModeElement") return std::make_unique<TranscribeModeElement>();
    if (type == "ExerciseDisplayElement") return std::make_unique<ExerciseDisplayElement>();
    if (type == "ExtremityCirclesElement") return std::make_unique<ExtremityCirclesElement>();
    if (type == "FaceBoxElement") return std::make_unique<FaceBoxElement>();
    if (type == "HeadPosElement") return std::make_unique<HeadPosElement>();
    if (type == "FaceLandMarkElement") return std::make_unique<FaceLandMarkElement>();
    if (type == "EyeGazeElement") return std::make_unique<EyeGazeElement>();
    throw RuntimeError{"Unknown display element class:", type};
}

// ---- area of interest ---------------------------------------------------------------------

AreaOfInterestElement::AreaOfInterestElement(int height, int width, const ConfigReader& config)
    : _height(height), _width(width) {
    // A setting that is no text is kept as its JSON form. It then cannot equal "Left", so update()
    // shifts to the right.
    Value dom_hand = config("modules/hand/dom_hand");
    _cursorMode = dom_hand.is_string() ? dom_hand.get<std::string>() : dom_hand.dump();
}

void AreaOfInterestElement::update(const Value& values) {
    Value v = bind_values("AreaOfInterestElement", values,
                          {{"width_spacing", false}, {"height_spacing", false}});
    const Value& ws = v["width_spacing"];
    const Value& hs = v["height_spacing"];
    // Leaving out both spacings, or giving null for both, hides the area. Giving only one is an
    // error, caught by the next test.
    if (ws.is_null() && hs.is_null()) {
        _aoi_start.reset();
        _aoi_end.reset();
        return;
    }
    if (!ws.is_number() || !hs.is_number()) {
        throw RuntimeError{"AreaOfInterestElement.update() needs width_spacing and height_spacing as numbers, not:",
                           ws.dump(), hs.dump()};
    }
    // A spacing is the share of the image the area covers, so half of the remainder is the margin
    // on each side: a width of 640 with spacing 0.5 leaves 160 left and right.
    double height_from_origin = _height * (1 - hs.get<double>()) * 0.5;
    double width_from_origin = _width * (1 - ws.get<double>()) * 0.5;
    // The area moves 150 pixels towards one side and, below, 100 pixels up. In the 640-wide
    // example with any mode but "Left", x then runs from 310 to 630.
    int shift_x = _cursorMode == "Left" ? -150 : 150;
    cv::Point start(pixel(width_from_origin, "width_spacing") + shift_x,
                    pixel(height_from_origin, "height_spacing") - 100);
    cv::Point end(pixel(_width - width_from_origin, "width_spacing") + shift_x,
                  pixel(_height - height_from_origin, "height_spacing") - 100);
    // Stored only after both corners are worked out, so an unusable spacing throws and leaves the
    // earlier area whole.
    _aoi_start = start;
    _aoi_end = end;
}

void AreaOfInterestElement::update_display(cv::Mat& image) {
    // The corners are set and cleared together in update(), so testing one is enough before both
    // are dereferenced.
    if (!_aoi_start) return;
    cv::rectangle(image, *_aoi_start, *_aoi_end, _colour_dict.at("blue"), 1, cv::LINE_8);
}

// ---- in-air keyboard ----------------------------------------------------------------------

InAirKeyboardElement::InAirKeyboardElement(const ConfigReader& config) : DisplayElement() {
    font = cv::FONT_HERSHEY_SIMPLEX;
    font_weight = 2;
    font_colour = _colour_dict.at("white");
    font_colour_on_hover = _colour_dict.at("black");
    key_bg_on_hover = _colour_dict.at("white");
    key_bg_on_click = _colour_dict.at("green");
    // Read once, when the element is built; a later change of the setting does not reach an
    // existing element. As the read gives no range, the limits come from the table of bounds.
    alpha = config.number("events/keyboard/default_transparency");
}

void InAirKeyboardElement::update(const Value& values) {
    Value v = bind_values("InAirKeyboardElement", values,
                          {{"buttons", true}, {"hovered_keys", true}, {"clicked_keys", true}});
    // The kinds of these values are not looked at here; draw_buttons() and holds_id() check them
    // at each draw.
    buttons = std::move(v["buttons"]);
    hovered_keys = std::move(v["hovered_keys"]);
    clicked_keys = std::move(v["clicked_keys"]);
}

void InAirKeyboardElement::update_display(cv::Mat& image) {
    // The keys are drawn opaque on a copy, then mixed back. Where no key was drawn, copy and image
    // are equal, so the mix leaves those pixels as they were. At alpha 0.25 a key pixel is one
    // quarter key colour and three quarters camera image.
    cv::Mat overlay = image.clone();
    draw_buttons(overlay);
    cv::addWeighted(overlay, alpha, image, 1 - alpha, 0, image);
}

void InAirKeyboardElement::draw_buttons(cv::Mat& overlay) {
    // No buttons, whether null, an empty list or an empty map, is a normal state and draws
    // nothing.
    if (empty_collection(buttons)) return;
    if (!buttons.is_object()) throw RuntimeError{"buttons", "is not a map of buttons:", buttons.dump()};
    for (const auto& [id, button] : buttons.items()) {
        int x = pixel(number(member(button, "x", "a button"), "x"), "x");
        int y = pixel(number(member(button, "y", "a button"), "y"), "y");
        int w = pixel(number(member(button, "width", "a button"), "width"), "width");
        int h = pixel(number(member(button, "height", "a button"), "height"), "height");
        double font_size = number(member(button, "font_size", "a button"), "font_size");
        const std::string& label = text(member(button, "text", "a button"), "text");
        // The map's key is the button's id, and the two sets refer to buttons by it.
        if (holds_id(hovered_keys, id)) {
            draw_button(overlay, x, y, w, h, font_size, key_bg_on_hover, label, font_colour_on_hover);
            // A click shows only on a key that is hovered as well. The second draw covers the
            // first completely, since both fill the same rectangle.
            if (holds_id(clicked_keys, id)) {
                draw_button(overlay, x, y, w, h, font_size, key_bg_on_click, label, font_colour);
            }
        } else {
            // The button's own colour is read in this branch alone, so a hovered button is drawn
            // even without one.
            cv::Scalar bg = colour(member(button, "bg_colour", "a button"), "bg_colour");
            draw_button(overlay, x, y, w, h, font_size, bg, label, font_colour);
        }
    }
}

void InAirKeyboardElement::draw_button(cv::Mat& overlay, int x, int y, int w, int h,
                                       double text_size, const cv::Scalar& bg_colour,
                                       const std::string& label, const cv::Scalar& text_colour) {
    // putText places the left end of the text's baseline, so the label starts a tenth of the width
    // in and its baseline lies at 60% of the height. A key of 50 by 40 at (100, 200) gets its
    // label at (105, 224).
    int text_offset_x = static_cast<int>(w * 0.1);
    int text_offset_y = static_cast<int>(h * 0.6);
    cv::rectangle(overlay, cv::Point(x, y), cv::Point(x + w, y + h), bg_colour, cv::FILLED);
    cv::putText(overlay, label, cv::Point(x + text_offset_x, y + text_offset_y), font, text_size,
                text_colour, font_weight);
}

// ---- nose box -----------------------------------------------------------------------------

NoseBoxElement::NoseBoxElement(int height, int width) : _height(height), _width(width) {}

void NoseBoxElement::update(const Value& values) {
    Value v = bind_values("NoseBoxElement", values,
                          {{"nose_box_size", true}, {"nose_point", true}, {"nose_box_centre", true}});
    const Value& nose_point = v["nose_point"];
    // A null point keeps the last known nose position instead of clearing it. The coordinates are
    // fractions of the image, scaled here to pixels; item() lets a point with further coordinates
    // pass.
    if (!nose_point.is_null()) {
        double x = number(item(nose_point, 0, "nose_point"), "nose_point");
        double y = number(item(nose_point, 1, "nose_point"), "nose_point");
        _nose_point = cv::Point(pixel(x * _width, "nose_point"), pixel(y * _height, "nose_point"));
    }
    _nose_box_size = std::move(v["nose_box_size"]);
    nose_box_centre = std::move(v["nose_box_centre"]);
}

void NoseBoxElement::update_display(cv::Mat& image) {
    // Without a centre nothing is drawn, not even a nose point remembered from before.
    if (nose_box_centre.is_null()) return;
    double cx = number(item(nose_box_centre, 0, "nose_box_centre"), "nose_box_centre");
    double cy = number(item(nose_box_centre, 1, "nose_box_centre"), "nose_box_centre");
    double s = number(_nose_box_size, "nose_box_size");
    // The size is half a side, as a fraction of the image in each direction, so the box has the
    // image's proportions. With the centre at 0.5 and a size of 0.125, a 640 by 480 image gets x
    // from 240 to 400 and y from 180 to 300.
    double height_from_origin = _height * (cy - s);
    double width_from_origin = _width * (cx - s);
    _nose_box_start = cv::Point(pixel(width_from_origin, "nose box"), pixel(height_from_origin, "nose box"));
    _nose_box_end = cv::Point(pixel(width_from_origin + 2 * s * _width, "nose box"),
                              pixel(height_from_origin + 2 * s * _height, "nose box"));
    cv::rectangle(image, *_nose_box_start, *_nose_box_end, _colour_dict.at("blue"), 2, cv::LINE_8);
    // Empty until the first push with a nose point; until then the box stands alone, without line
    // and dot.
    if (!_nose_point) return;
    cv::Point centre(pixel(_width * cx, "nose_box_centre"), pixel(_height * cy, "nose_box_centre"));
    cv::line(image, centre, *_nose_point, _colour_dict.at("green"), 1, cv::LINE_8);
    cv::circle(image, *_nose_point, 5, _colour_dict.at("red"), -1, cv::LINE_8);
}

// ---- mode name and dictation --------------------------------------------------------------

ActiveModeNameElement::ActiveModeNameElement() = default;

void ActiveModeNameElement::update(const Value& values) {
    Value v = bind_values("ActiveModeNameElement", values, {{"name", true}});
    // Null leaves the name already shown in place. There is no way back to an empty state, though
    // an empty text draws nothing visible.
    if (!v["name"].is_null()) _active_mode_text = std::move(v["name"]);
}

void ActiveModeNameElement::update_display(cv::Mat& image) {
    if (_active_mode_text.is_null()) return;
    // Here a name that is no text throws, as update() stores it unchecked.
    cv::putText(image, text(_active_mode_text, "name"), cv::Point(10, 30), _font, 0.7,
                cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
}

TranscribeModeElement::TranscribeModeElement() = default;

void TranscribeModeElement::update(const Value& values) {
    Value v = bind_values("TranscribeModeElement", values, {{"transcribing", true}, {"unavailable", false}});
    // `transcribing` may be of any kind, because truthy() judges it when drawing. Leaving out
    // `unavailable` resets it to null and so removes an earlier message.
    _transcribing = std::move(v["transcribing"]);
    _unavailable = std::move(v["unavailable"]);
}

void TranscribeModeElement::update_display(cv::Mat& image) {
    // Active transcription wins over the message about missing speech, so the two texts never
    // overlap at their common position.
    if (truthy(_transcribing)) {
        cv::putText(image, "Transcribe mode on", cv::Point(10, 440), _font, 0.7, _colour_dict.at("red"), 1,
                    cv::LINE_AA);
    } else if (_unavailable.is_string() && !_unavailable.get<std::string>().empty()) {
        // Small enough for a path to fit; what does not fit is clipped at the right edge.
        cv::putText(image, "Speech unavailable: " + _unavailable.get<std::string>(), cv::Point(10, 440), _font,
                    0.4, _colour_dict.at("red"), 1, cv::LINE_AA);
    }
}

// ---- exercises and extremity targets ------------------------------------------------------

ExerciseDisplayElement::ExerciseDisplayElement() = default;

void ExerciseDisplayElement::update(const Value& values) {
    // bind_values() matches the name letter for letter, so callers must spell it exactly as it
    // stands in this line.
    Value v = bind_values("ExerciseDisplayElement", values, {{"exericses_repeats_dict", true}});
    _exercise_repeats_dict = std::move(v["exericses_repeats_dict"]);
}

void ExerciseDisplayElement::update_display(cv::Mat& image) {
    if (empty_collection(_exercise_repeats_dict)) return;
    if (!_exercise_repeats_dict.is_object()) {
        throw RuntimeError{"exericses_repeats_dict", "is not a map:", _exercise_repeats_dict.dump()};
    }
    int i = 0;
    for (const auto& [exercise, repeats] : _exercise_repeats_dict.items()) {
        // Each entry takes one row, 30 pixels apart, with baselines at 55, 85, 115 and so on,
        // below the mode name at 30. Rows follow the map's iteration order, and those beyond the
        // image's lower edge are clipped.
        cv::putText(image, exercise + ": " + value_text(repeats), cv::Point(10, 30 * (i + 1) + 25), _font,
                    0.8, _colour_dict.at("blue"), 2, 0);
        ++i;
    }
}

ExtremityCirclesElement::ExtremityCirclesElement() = default;

void ExtremityCirclesElement::update(const Value& values) {
    Value v = bind_values("ExtremityCirclesElement", values, {{"extremity_circles_dict", true}});
    _extremity_circles_dict = std::move(v["extremity_circles_dict"]);
}

void ExtremityCirclesElement::update_display(cv::Mat& image) {
    if (empty_collection(_extremity_circles_dict)) return;
    if (!_extremity_circles_dict.is_object()) {
        throw RuntimeError{"extremity_circles_dict", "is not a map:", _extremity_circles_dict.dump()};
    }
    for (const auto& [name, state] : _extremity_circles_dict.items()) {
        // An entry is [centre, reached-or-not flag, count]. Entries are checked one by one while
        // drawing, so those before a faulty one are already on the image when this throws.
        if (!state.is_array() || state.size() != 3) {
            throw RuntimeError{"extremity circle", name, "is not a triple:", state.dump()};
        }
        cv::Point centre = point(state[0], "an extremity circle centre");
        // The flag goes through truthy(), so 1 and true both give green, and null gives red.
        cv::Scalar fill = truthy(state[1]) ? _colour_dict.at("green") : _colour_dict.at("red");
        cv::circle(image, centre, 30, fill, -1);
        std::string count = value_text(state[2]);
        int baseline = 0;
        cv::Size size = cv::getTextSize(count, _font, 0.6, 2, &baseline);
        // putText starts at the lower left of the text, so half the width is taken off and half
        // the height added to centre the count in the circle.
        cv::putText(image, count, cv::Point(centre.x - size.width / 2, centre.y + size.height / 2), _font, 0.6,
                    _colour_dict.at("black"), 2, 0);
    }
}

// ---- face overlays ------------------------------------------------------------------------

FaceBoxElement::FaceBoxElement() = default;

void FaceBoxElement::update(const Value& values) {
    Value v = bind_values("FaceBoxElement", values, {{"tl", false}, {"br", false}});
    // Both corners are optional, and leaving out either one hides the box at the next draw.
    _startPos = std::move(v["tl"]);
    _endPos = std::move(v["br"]);
}

void FaceBoxElement::update_display(cv::Mat& image) {
    if (!_startPos.is_null() && !_endPos.is_null()) drawBox(image);
}

cv::Mat& FaceBoxElement::drawBox(cv::Mat& image) {
    // The corners are pixel positions already, unlike landmarks, which are fractions of the box.
    cv::rectangle(image, point(_startPos, "tl"), point(_endPos, "br"), _colour_dict.at("green"), 2);
    return image;
}

HeadPosElement::HeadPosElement() = default;

void HeadPosElement::update(const Value& values) {
    Value v = bind_values("HeadPosElement", values, {{"headInfo", false}, {"headTl", false}, {"headBr", false}});
    _headInfo = std::move(v["headInfo"]);
    _headTl = std::move(v["headTl"]);
    _headBr = std::move(v["headBr"]);
}

void HeadPosElement::update_display(cv::Mat& image) {
    // The corners alone decide whether anything is drawn. Once both are set, drawHeadPos() needs
    // `headInfo` with at least three numbers and throws otherwise.
    if (!_headTl.is_null() && !_headBr.is_null()) drawHeadPos(image);
}

cv::Mat& HeadPosElement::drawHeadPos(cv::Mat& frame) {
    cv::Point2d tl = point2d(_headTl, "headTl");
    cv::Point2d br = point2d(_headBr, "headBr");
    double W = br.x - tl.x;
    double H = br.y - tl.y;
    // The JSON values are kept beside the numbers because the caption writes them with
    // value_text(), where an integer 5 stays "5" and a float 5.0 reads "5.0".
    const Value& yaw_v = item(_headInfo, 0, "headInfo");
    const Value& pitch_v = item(_headInfo, 1, "headInfo");
    const Value& roll_v = item(_headInfo, 2, "headInfo");
    double yaw = number(yaw_v, "yaw"), pitch = number(pitch_v, "pitch"), roll = number(roll_v, "roll");
    std::string text = "yaw: " + value_text(yaw_v) + " \r\n pitch: " + value_text(pitch_v) +
                       " \r\n roll: " + value_text(roll_v) + " \r\n";
    draw_text(frame, text, cv::Point2d(0, 0));

    // The angles arrive in degrees, and the standard functions want radians.
    double sinY = std::sin(yaw * std::numbers::pi / 180.0), cosY = std::cos(yaw * std::numbers::pi / 180.0);
    double sinP = std::sin(pitch * std::numbers::pi / 180.0), cosP = std::cos(pitch * std::numbers::pi / 180.0);
    double sinR = std::sin(roll * std::numbers::pi / 180.0), cosR = std::cos(roll * std::numbers::pi / 180.0);
    // The axes scale with the width of the face box: a box 100 pixels wide gives axes of up to 40
    // pixels.
    double L = 0.4 * W;
    int xCenter = pixel(tl.x + W / 2, "head centre");
    int yCenter = pixel(tl.y + H / 2, "head centre");
    cv::Point c(xCenter, yCenter);
    auto trunc = [](double v) { return pixel(v, "head axis"); };
    // Projects the three head axes onto the image by dropping depth. With all angles at zero and L
    // = 40, this red axis runs 40 pixels to the right.
    cv::line(frame, c,
             cv::Point(xCenter + trunc(L * (cosR * cosY + sinY * sinP * sinR)), yCenter + trunc(L * cosP * sinR)),
             cv::Scalar(0, 0, 255), 2);
    // The y part is subtracted because image rows grow downwards, so at zero angles the green axis
    // points straight up.
    cv::line(frame, c,
             cv::Point(xCenter + trunc(L * (cosR * sinY * sinP + cosY * sinR)), yCenter - trunc(L * cosP * cosR)),
             cv::Scalar(0, 255, 0), 2);
    // The blue axis points out of the image: at zero angles it shrinks to the centre point, and at
    // a yaw of 90 degrees with no pitch it reaches its full length to the right.
    cv::line(frame, c, cv::Point(xCenter + trunc(L * sinY * cosP), yCenter + trunc(L * sinP)),
             cv::Scalar(255, 0, 0), 2);
    return frame;
}

cv::Mat& HeadPosElement::draw_text(cv::Mat& img, const std::string& text, cv::Point2d uv_top_left,
                                   const DrawTextOptions& options) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Splits at "\n", "\r" or "\r\n", since putText does not break lines itself. Two breaks in
        // a row leave an empty line between them.
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Skips the "\n" of a "\r\n" pair, which would otherwise add an empty line after each real
        // one.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Takes a last line that has no break after it. A text that ends in a break, as the head
    // caption does, gets no extra empty line.
    if (start < text.size()) lines.push_back(text.substr(start));

    for (const auto& line : lines) {
        int baseline = 0;
        cv::Size size = cv::getTextSize(line, options.fontFace, options.fontScale, options.thickness, &baseline);
        // The given position is the top of the line, while putText wants the baseline, so the
        // text's height is added.
        cv::Point origin(pixel(uv_top_left.x, "text origin"), pixel(uv_top_left.y + size.height, "text origin"));
        // The outline is the same text drawn three times as thick, and it must come first so that
        // the proper text lies on top of it.
        if (options.outline_color) {
            cv::putText(img, line, origin, options.fontFace, options.fontScale, *options.outline_color,
                        options.thickness * 3, cv::LINE_AA);
        }
        cv::putText(img, line, origin, options.fontFace, options.fontScale, options.color, options.thickness,
                    cv::LINE_AA);
        // `uv_top_left` is passed by value, so moving it down for the next line does not touch the
        // caller's point. It stays fractional, and truncation happens per line without adding up.
        uv_top_left.y += size.height * options.line_spacing;
    }
    return img;
}

FaceLandMarkElement::FaceLandMarkElement() = default;

void FaceLandMarkElement::update(const Value& values) {
    Value v = bind_values("FaceLandMarkElement", values,
                          {{"landmarks", false, Value::array()}, {"headTl", false}, {"headBr", false}});
    // Left out, the landmarks become an empty list, so a push with corners alone is valid and
    // draws no dots.
    _landMarks = std::move(v["landmarks"]);
    _headTl = std::move(v["headTl"]);
    _headBr = std::move(v["headBr"]);
}

void FaceLandMarkElement::update_display(cv::Mat& image) {
    if (!_headTl.is_null() && !_headBr.is_null()) drawLandMarks(image);
}

cv::Mat& FaceLandMarkElement::drawLandMarks(cv::Mat& frame) {
    cv::Point2d tl = point2d(_headTl, "headTl");
    cv::Point2d br = point2d(_headBr, "headBr");
    if (!_landMarks.is_array()) throw RuntimeError{"landmarks", "is not a list:", _landMarks.dump()};
    for (const auto& landmark : _landMarks) {
        // The landmarks are fractions of the box, so they have to be scaled with the corners of
        // the same push.
        cv::Point2d p = in_box(landmark, tl, br.x - tl.x, br.y - tl.y);
        cv::circle(frame, cv::Point(pixel(p.x, "a landmark"), pixel(p.y, "a landmark")), 2,
                   cv::Scalar(255, 255, 0), 4);
    }
    return frame;
}

EyeGazeElement::EyeGazeElement() = default;

void EyeGazeElement::update(const Value& values) {
    Value v = bind_values("EyeGazeElement", values,
                          {{"headTl", false}, {"headBr", false}, {"landmarks", false, Value::array()},
                           {"gaze", false}});
    _headTl = std::move(v["headTl"]);
    _headBr = std::move(v["headBr"]);
    _landmarks = std::move(v["landmarks"]);
    _gaze = std::move(v["gaze"]);
}

void EyeGazeElement::update_display(cv::Mat& image) {
    // As with the head axes, the two corners switch the drawing on. drawGaze() then throws if
    // there are fewer than four landmarks or if the gaze is null.
    if (!_headTl.is_null() && !_headBr.is_null()) drawGaze(image);
}

cv::Mat& EyeGazeElement::drawGaze(cv::Mat& frame) {
    cv::Point2d tl = point2d(_headTl, "headTl");
    cv::Point2d br = point2d(_headBr, "headBr");
    double W = br.x - tl.x, H = br.y - tl.y;
    cv::Point2d p[4];
    // Uses the first four landmarks in their given order, two for each arrow; further ones are
    // ignored.
    for (std::size_t k = 0; k < 4; ++k) p[k] = in_box(item(_landmarks, k, "landmarks"), tl, W, H);
    // Each arrow starts midway between its two points: pixels (100, 80) and (140, 84) give (120,
    // 82).
    cv::Point s1(pixel((p[0].x + p[1].x) / 2, "gaze start"), pixel((p[0].y + p[1].y) / 2, "gaze start"));
    cv::Point s2(pixel((p[2].x + p[3].x) / 2, "gaze start"), pixel((p[2].y + p[3].y) / 2, "gaze start"));
    double A = 0.4 * W;
    double gx = number(item(_gaze, 0, "gaze"), "gaze");
    double gy = number(item(_gaze, 1, "gaze"), "gaze");
    // The y part is negated because image rows grow downwards, so a positive second component
    // points up. With a box 200 wide, A is 80, and a gaze of [0.5, 0.25] becomes 40 pixels right
    // and 20 up.
    cv::Point d(pixel(gx * A, "gaze"), pixel(-gy * A, "gaze"));
    // Both arrows share one offset, so they are parallel and equally long.
    cv::arrowedLine(frame, s1, s1 + d, cv::Scalar(0, 255, 0), 3);
    cv::arrowedLine(frame, s2, s2 + d, cv::Scalar(0, 255, 0), 3);
    return frame;
}

}  // namespace velquin
