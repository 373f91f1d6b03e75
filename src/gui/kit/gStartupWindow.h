#pragma once

#include <QDialog>

#include <functional>

namespace gBrindlewickGlobals {

// Set when the startup is over; nothing sets it yet, so the splash always closes on its timer.
extern bool gDoneStartup;

} // namespace gBrindlewickGlobals

class Canvas;
class QLabel;
class QPainter;
class QTimer;

// The splash window and About box: icon, name, version, copyright and licence, and the
// geolocation database's credit with its link. It closes by itself after three seconds, or at
// once on a key, on Close, or on a click anywhere but on a control (the link is followed and
// the window stays). Held Command, Control, Option and Shift as it opens switch on the
// diagnostic log.
class gStartupWindow : public QDialog {
    Q_OBJECT
public:
    // Whether one modifier key is held down now, asked at the moment of the call.
    using ModifierQuery = std::function<bool(Qt::KeyboardModifier key)>;
    // The save-file dialog: gives the chosen file's path, or an empty text when cancelled.
    using SaveDialog = std::function<QString(const QString& fileType, const QString& proposedName)>;

    explicit gStartupWindow(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(gStartupWindow)

    // Tests answer the key check and the save dialog here; an empty function puts back the
    // real keyboard and the real dialog.
    static void setModifierQuery(ModifierQuery query);
    static void setSaveDialog(SaveDialog dialog);

    bool KeyDown(int key);
    bool MouseDown(int x, int y);
    Q_INVOKABLE bool FileClose_Action();
    void Timer1_Action();

    Canvas* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText3 = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Open();
    // Whether pos (in the window's coordinates) is on one of its controls: a link, or a
    // child that takes the focus.
    bool onControl(const QPoint& pos) const;
    void Canvas1_Paint(QPainter& g);
};
