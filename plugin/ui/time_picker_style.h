// The style of the dialog's time pickers: the application's own with narrower up-down arrows,
// so that a whole time fits the text field of the picker's fixed width.
#pragma once

#include <QProxyStyle>

namespace polyview {

class TimePickerStyle : public QProxyStyle {
  public:
    // Takes the application's style; `parent` owns the new style object.
    explicit TimePickerStyle(QObject* parent);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
};

}  // namespace polyview
