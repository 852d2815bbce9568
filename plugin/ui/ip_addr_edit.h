// TQXMIPAddrEdit: a frame for entering an IPv4 address mask octet by octet, "*" being the
// wildcard octet, with a drop-down of recently used addresses. The parameters dialog holds
// one for the source and one for the destination.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace Ui {
class TQXMIPAddrEdit;
}

class TQXMIPAddrEdit : public QWidget {
    Q_OBJECT

  public:
    explicit TQXMIPAddrEdit(QWidget* parent = nullptr);
    ~TQXMIPAddrEdit() override;

    // The four octets joined by dots, malformed ones read as "*"; records the text in History.
    QString GetText();
    // Puts the parts of a dotted text (any of the address separators) into the octets.
    void SetText(const QString& text);
    // True when every octet is the wildcard or a number. Changes nothing.
    bool IsValid() const;
    void AddToHistory(const QString& text);

    // Opens the drop-down window of History below (or above) the edit box.
    void ShowHistory();
    void LoadHistory(const QString& keyPath, const QString& section);
    void SaveHistory(const QString& keyPath, const QString& section) const;

    const QStringList& History() const { return history_; }
    const QString& ChosenText() const { return chosenText_; }

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // Handlers, shared by the four octet boxes; each acts on the box that raised the event.
    void m1Change(QLineEdit* box);
    void m1Enter(QLineEdit* box);
    void m1Exit(QLineEdit* box);
    bool m1KeyDown(QLineEdit* box, int key);
    bool m1KeyPress(QLineEdit* box, const QString& typed, int key);
    void pEditEnter();
    void FrameEnter();
    void FrameExit();
    void sbDropDownClick();

    void onFocusChanged(QWidget* old, QWidget* now);
    bool holds(const QWidget* w) const;
    QLineEdit* octet(int index) const;
    int indexOf(const QLineEdit* box) const;
    void setOctet(QLineEdit* box, const QString& text);

    std::unique_ptr<Ui::TQXMIPAddrEdit> ui_;
    bool Updating = false;
    QStringList history_;
    QString chosenText_;
};
