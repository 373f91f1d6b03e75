#pragma once

#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// The pointing-hand cursor shown over an enabled picture button.
QCursor Hand();

// The picture button of the kit: draws its picture through a mask, fades it while disabled,
// raises Action on a click inside it, and drives its caption and rollover labels.
//
// The keyboard reaches it with Tab (never by a click, so a click leaves the focus where it
// was); while it has the focus a ring in the palette's highlight colour goes round it, and
// Space, Return and Enter do what a click does. On a screen of 1.5 or more device pixels to
// a point it draws the 2x picture. Screen readers see a button named by its title and
// described by its text, which they can press.
class gCanvasButton : public QWidget {
    Q_OBJECT
public:
    explicit gCanvasButton(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(gCanvasButton)

    void Setup(const QImage& image, const QImage& mask, const QString& title, const QString& text,
        QLabel* captiontitle, QLabel* captiontext, QLabel* tag, bool enabled);
    void Disable(bool value);
    // The pictures drawn on dense screens, twice the size of image and mask with
    // devicePixelRatio 2. Setup finds them for the application's own pictures (see
    // Pictures::hiResOf); this gives them for any other picture, after Setup.
    void SetHiRes(const QImage& image2x, const QImage& mask2x);

    // What a click, Space, Return, Enter and a screen reader's press all do: the captions go
    // back to their defaults and Action is raised. Nothing while disabled.
    void Push();

    // The platform's mouse events, by their own names; positions are relative to the button.
    bool MouseDown(int x, int y);
    void MouseUp(int x, int y);
    void MouseEnter();
    void MouseExit();
    // Space, Return and Enter push the button and are taken; other keys, and every key while
    // the button is disabled, are left to the window.
    bool KeyDown(int key);

    // The picture as it is drawn: image through mask, faded while disabled. For a ratio above
    // 1 it is made at that many device pixels to a point (devicePixelRatio ratio), from the 2x
    // pictures when the ratio is 1.5 or more and there are some.
    QImage composed(qreal ratio = 1.0) const;

    QImage image;
    QImage mask;
    QImage image2x;
    QImage mask2x;
    bool disabled = false;
    QPointer<QLabel> captiontitle;
    QPointer<QLabel> captiontext;
    QString text;
    QString title;
    QString defaulttitle;
    QString defaulttext;
    QString thetag;
    bool inme = false;
    QPointer<QLabel> tag;

signals:
    void Action();
    void RefreshWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The Tab chain and the focus follow disabled.
    void followDisabled();
    // Gives the focus that the window handed over as it opened to its first control that is
    // not a picture button, or to none.
    void passOnFocus();

    // Whether the focus came here on purpose (Tab, a shortcut, the program), as against the
    // window's handing it to its first control as it opens.
    bool m_focusWanted = false;
};
