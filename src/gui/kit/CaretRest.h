#pragma once

#include <QObject>
#include <QTimer>

// Text carets stop blinking a while after the last key press or click and stay shown, as on
// the desktops that do so to save power: an idle window then wakes for nothing. The next key,
// click or change of focus sets them blinking again.
class CaretRest : public QObject {
    Q_OBJECT
public:
    static constexpr int kRestAfterMs = 5000;

    // The application's one rest, made on the first call.
    static void install();
    Q_DISABLE_COPY_MOVE(CaretRest)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CaretRest(QObject* parent);
    void rest();

    QTimer m_rest;
    // The blinking's period before the rest; 0 while the carets blink.
    int m_flashTime = 0;
};
