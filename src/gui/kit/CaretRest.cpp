#include "CaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

namespace {

QPointer<CaretRest> g_rest;

} // namespace

void CaretRest::install()
{
    if (!g_rest && QCoreApplication::instance())
        g_rest = new CaretRest(QCoreApplication::instance());
}

CaretRest::CaretRest(QObject* parent)
    : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestAfterMs);
    connect(&m_rest, &QTimer::timeout, this, &CaretRest::rest);
    QCoreApplication::instance()->installEventFilter(this);
    m_rest.start();
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        if (m_flashTime > 0) {
            // The flash time back sets every caret blinking again, from its shown phase.
            QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
            m_flashTime = 0;
        }
        m_rest.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::rest()
{
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (flashTime <= 0)
        return;
    m_flashTime = flashTime;
    // No flash time: the carets stop in their shown phase.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}
