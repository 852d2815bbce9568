// The event by which the history window hands a picked address to its frame. It is posted,
// not sent, so the frame takes the text only after the window's own handling has returned.
#pragma once

#include <QEvent>
#include <QString>

namespace polyview {

class HistoryPickEvent : public QEvent {
  public:
    // The number of the message the frame answers with SetText of the picked text.
    static constexpr QEvent::Type HistoryPickMessage = static_cast<QEvent::Type>(0x20D5);

    explicit HistoryPickEvent(QString text) : QEvent(HistoryPickMessage), text_(std::move(text)) {}

    const QString& text() const { return text_; }

  private:
    QString text_;
};

}  // namespace polyview
