/*
 * Narrows the spin-box arrows by moving the left edge of the up and down buttons and the right
 * edge of the edit field. Every other control and part keeps the base style's layout.
 */
#include "plugin/ui/time_picker_style.h"

namespace polyview {

namespace {

// Wide enough for the arrows, narrow enough to leave "00:00:00" room in a 70-pixel picker.
constexpr int ArrowButtonWidth = 11;

}  // namespace

TimePickerStyle::TimePickerStyle(QObject* parent) : QProxyStyle(nullptr) {
    setParent(parent);
}

QRect TimePickerStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                      SubControl part, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_SpinBox)
        return rect;
    const QRect up = QProxyStyle::subControlRect(control, option, SC_SpinBoxUp, widget);
    if (up.isEmpty())
        return rect;
    // Example: an up button whose right edge is at x=69 gives buttonsLeft 59. The arrows then span
    // 59 to 69 (11 pixels), and the field ends at 58.
    const int buttonsLeft = up.right() + 1 - ArrowButtonWidth;
    switch (part) {
        case SC_SpinBoxUp:
        case SC_SpinBoxDown:
            rect.setLeft(buttonsLeft);
            break;
        case SC_SpinBoxEditField:
            rect.setRight(buttonsLeft - 1);
            break;
        default:
            break;
    }
    return rect;
}

}  // namespace polyview
