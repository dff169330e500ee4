#pragma once
// The overlays the camera window draws into each frame it shows. Each is pushed a map of named
// values (`update`) and draws its state into the frame (`update_display`).
//
// The values of a push are one Value map; "no value" is JSON null. Each class declares its value
// names with their defaults: a missing required name, or a name the class does not declare, is a
// TypeError and leaves the overlay as it was. Values of the wrong kind fail with a RuntimeError
// where they are used (mostly while drawing).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/value.hpp"
#include "tools/config_reader.hpp"

namespace velquin {

class DisplayElement {
public:
    DisplayElement();
    virtual ~DisplayElement() = default;

    // Raise NotImplementedError in the base.
    virtual void update(const Value& values);
    virtual void update_display(cv::Mat& image);

    int _font;
    std::map<std::string, cv::Scalar> _colour_dict;
};

// Makes the overlay class named `type` ("AreaOfInterestElement", ...) with its named
// constructor arguments; `config` serves the two classes that read the configuration.
std::unique_ptr<DisplayElement> make_display_element(const std::string& type, const Value& args,
                                                     const ConfigReader& config);

// Values: width_spacing, height_spacing (fractions of the frame, or null; both default null).
class AreaOfInterestElement : public DisplayElement {
public:
    // Reads modules/hand/dom_hand.
    AreaOfInterestElement(int height, int width, const ConfigReader& config);
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    std::optional<cv::Point> _aoi_start;
    std::optional<cv::Point> _aoi_end;
    int _height;
    int _width;
    std::string _cursorMode;
};

// Values (all required):
//   buttons: map from a key id (any text) to a button record {"text", "x", "y", "width",
//            "height", "font_size", "bg_colour": [b, g, r]} (other fields are ignored);
//            drawn in the map's order.
//   hovered_keys, clicked_keys: lists of key ids of `buttons`; an id (or null) that is not a key
//            of `buttons` matches nothing.
class InAirKeyboardElement : public DisplayElement {
public:
    // Reads events/keyboard/default_transparency.
    explicit InAirKeyboardElement(const ConfigReader& config);
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    void draw_buttons(cv::Mat& overlay);
    void draw_button(cv::Mat& overlay, int x, int y, int w, int h, double text_size,
                     const cv::Scalar& bg_colour, const std::string& text,
                     const cv::Scalar& text_colour);

    Value buttons = Value::object();
    Value hovered_keys = Value::array();
    Value clicked_keys = Value::array();
    int font;
    int font_weight = 2;
    cv::Scalar font_colour;
    cv::Scalar font_colour_on_hover;
    cv::Scalar key_bg_on_hover;
    cv::Scalar key_bg_on_click;
    double alpha = 0;
};

// Values (all required, each may be null): nose_box_size (half the side, fraction of the frame),
// nose_point [x, y] and nose_box_centre [x, y] (fractions of the frame). A null nose_point keeps
// the previous one.
class NoseBoxElement : public DisplayElement {
public:
    NoseBoxElement(int height, int width);
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    std::optional<cv::Point> _nose_box_start;
    std::optional<cv::Point> _nose_box_end;
    int _height;
    int _width;
    std::optional<cv::Point> _nose_point;
    Value _nose_box_size;
    Value nose_box_centre;
};

// Values: name (required; text, or null to keep the shown name).
class ActiveModeNameElement : public DisplayElement {
public:
    ActiveModeNameElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    Value _active_mode_text;
};

// Values: transcribing (required; read by its truth), unavailable (optional: why speech
// cannot be had, shown in the same line while dictation is off).
class TranscribeModeElement : public DisplayElement {
public:
    TranscribeModeElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    Value _transcribing = false;
    Value _unavailable = false;
};

// Values: exericses_repeats_dict (required): map exercise name -> repeat count.
class ExerciseDisplayElement : public DisplayElement {
public:
    ExerciseDisplayElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    Value _exercise_repeats_dict = Value::object();
};

// Values: extremity_circles_dict (required): map trigger name -> [[x, y], activated, repeats].
class ExtremityCirclesElement : public DisplayElement {
public:
    ExtremityCirclesElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;

    Value _extremity_circles_dict = Value::object();
};

// Values: tl, br (corners [x, y] in pixels; default null).
class FaceBoxElement : public DisplayElement {
public:
    FaceBoxElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawBox(cv::Mat& image);

    Value _startPos;
    Value _endPos;
};

// Settings of HeadPosElement::draw_text; an unset outline_color draws no outline.
struct DrawTextOptions {
    cv::Scalar color{255, 255, 255};
    double fontScale = 0.5;
    int thickness = 1;
    int fontFace = cv::FONT_HERSHEY_SIMPLEX;
    std::optional<cv::Scalar> outline_color = cv::Scalar(0, 0, 0);
    double line_spacing = 1.5;
};

// Values: headInfo [yaw, pitch, roll] in degrees, headTl, headBr (all default null).
class HeadPosElement : public DisplayElement {
public:
    HeadPosElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawHeadPos(cv::Mat& frame);
    // Lines of `text` with an outline, the first line's top-left at uv_top_left.
    cv::Mat& draw_text(cv::Mat& img, const std::string& text, cv::Point2d uv_top_left,
                       const DrawTextOptions& options = {});

    Value _headInfo;
    Value _headTl;
    Value _headBr;
};

// Values: landmarks (list of [u, v] fractions of the face box; default empty), headTl, headBr.
class FaceLandMarkElement : public DisplayElement {
public:
    FaceLandMarkElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawLandMarks(cv::Mat& frame);

    Value _headTl;
    Value _headBr;
    Value _landMarks = Value::array();
};

// Values: headTl, headBr, landmarks (points 0 to 3 place the arrows), gaze [gx, gy].
class EyeGazeElement : public DisplayElement {
public:
    EyeGazeElement();
    void update(const Value& values) override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawGaze(cv::Mat& frame);

    Value _headTl;
    Value _headBr;
    Value _gaze;
    Value _landmarks = Value::array();
};

}  // namespace velquin
