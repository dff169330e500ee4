/*
 * Draws the nose box by sending its size, centre and optional nose point to one display element of
 * the view, and clears it by sending nulls under the same keys. The centre is held both in the
 * shared configuration and in this object. Moving it writes the configuration first and then reads
 * it back, which keeps the two equal.
 */
#include "gesture_event_handlers/nose_box.hpp"

#include "tools/config.hpp"

namespace velquin {

namespace {
const char* const OVERLAY = "nose_box_display_element";
const char* const CENTRE_X = "events/nose_tracking/nose_box_centre_X";
const char* const CENTRE_Y = "events/nose_tracking/nose_box_centre_Y";
}  // namespace

NoseBox::NoseBox(ViewAccess view, std::shared_ptr<MonitorTracker>)
    : _view(std::move(view)),
      _nose_box_size(shared_config().number("events/nose_tracking/nose_box_percentage_size")),
      nose_box_centre_X(shared_config().number(CENTRE_X)),
      nose_box_centre_Y(shared_config().number(CENTRE_Y)) {
    update_nose_box();
}

void NoseBox::update_nose_box(std::optional<Point2> nose_point) {
    // Without a point the value stays null, the same value remove_nose_box() sends, while size and
    // centre still go out.
    Value point = nose_point ? Value::array({(*nose_point)[0], (*nose_point)[1]}) : Value();
    _view.update_display_element(OVERLAY, Value{{"nose_box_size", _nose_box_size},
                                                {"nose_point", point},
                                                {"nose_box_centre", Value::array({nose_box_centre_X, nose_box_centre_Y})}});
}

void NoseBox::remove_nose_box() {
    _view.update_display_element(OVERLAY, Value{{"nose_box_size", nullptr},
                                                {"nose_point", nullptr},
                                                {"nose_box_centre", nullptr}});
}

// Nothing is drawn here: the view keeps the old centre until update_nose_box() is called.
void NoseBox::update_nose_box_centre(Point2 nose_box_centre) {
    // Handed over as numbers, so the nose events always read numbers back, whatever text form
    // a coordinate would print in.
    auto& editor = Config::instance().get_editor();
    editor.update(CENTRE_X, Value(nose_box_centre[0]));
    editor.update(CENTRE_Y, Value(nose_box_centre[1]));
    // Read back through the same path as in the constructor, so the box is drawn at the number the
    // configuration really returns.
    nose_box_centre_X = shared_config().number(CENTRE_X);
    nose_box_centre_Y = shared_config().number(CENTRE_Y);
}

}  // namespace velquin
