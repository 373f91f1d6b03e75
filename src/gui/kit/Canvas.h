#pragma once

#include <QWidget>

class QPainter;

// A plain drawing surface: its owner draws on it in answer to Paint.
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Canvas)

signals:
    void Paint(QPainter& g);

protected:
    void paintEvent(QPaintEvent* event) override;
};
