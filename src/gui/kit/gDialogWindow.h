#pragma once

#include <array>

#include <QDialog>
#include <QImage>
#include <QString>

class AnchorLayout;
class ButtonBar;
class Canvas;
class QGroupBox;
class QLabel;
class QPainter;
class gCanvasButton;

// The message dialog: an icon, a message and the OK, Cancel and "Show Help..." buttons.
class gDialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit gDialogWindow(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(gDialogWindow)

    QImage theicon;
    bool result = false;
    QString myurl;
    QImage theiconmask;

    QGroupBox* GroupBox1 = nullptr;
    Canvas* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    std::array<gCanvasButton*, 3> buttons = {};
    std::array<QLabel*, 3> caption = {};

    // Qt reports a drag of the window's size and its end alike, so Resizing and Resized are one.
    void Resized();
    Q_INVOKABLE bool FileClose_Action();
    void buttons_Action(int index);

    // The icon as Canvas1 draws it: scaled to the canvas, through its mask when it has one.
    QImage composedIcon() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buttons_Open(int index);
    void buttons_RefreshWindow(int index);
    void Canvas1_Paint(QPainter& g);
    void centreCanvas();

    AnchorLayout* m_layout = nullptr;
    ButtonBar* m_buttonBar = nullptr;
};

namespace gBrindlewickGlobals {

// Puts a message with an icon in front of the user and waits: true when OK was pressed.
// cancancel false fades the Cancel button; url is the help button's page; parent may be none.
bool Global_Dialog(const QImage& icon, const QImage& iconmask, const QString& message,
    bool cancancel, const QString& url, QWidget* parent);

} // namespace gBrindlewickGlobals
