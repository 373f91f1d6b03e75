/*
 * Passes each paint event on as a signal; the painter lives only until paintEvent returns, so
 * receivers must draw during the emission.
 */
#include "Canvas.h"

#include <QPainter>

Canvas::Canvas(QWidget* parent)
    : QWidget(parent)
{
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    emit Paint(g);
}
