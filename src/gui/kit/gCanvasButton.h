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
class gCanvasButton : public QWidget {
    Q_OBJECT
public:
    explicit gCanvasButton(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(gCanvasButton)

    void Setup(const QImage& image, const QImage& mask, const QString& title, const QString& text,
        QLabel* captiontitle, QLabel* captiontext, QLabel* tag, bool enabled);
    void Disable(bool value);

    // The platform's mouse events, by their own names; positions are relative to the button.
    bool MouseDown(int x, int y);
    void MouseUp(int x, int y);
    void MouseEnter();
    void MouseExit();
    bool KeyDown(int key);

    // The picture as it is drawn: image through mask, faded while disabled.
    QImage composed() const;

    QImage image;
    QImage mask;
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
};
