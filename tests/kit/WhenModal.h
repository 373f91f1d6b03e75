#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Modal windows run their own event loop inside the call that shows them, so a test acts on
// one from a timer: action runs once, on the first shown modal window of type T.
template <typename T> void whenModal(QObject* context, std::function<void(T*)> action)
{
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, context, [poll, action] {
        T* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(window);
    });
    poll->start();
}

// Closes whatever modal window is still open after ms milliseconds, so that a fault cannot
// hang the test; *fired tells that it had to.
inline void failSafe(QObject* context, int ms, bool* fired)
{
    QTimer::singleShot(ms, context, [fired] {
        while (QWidget* window = QApplication::activeModalWidget()) {
            *fired = true;
            window->close();
            if (window->isVisible())
                window->hide();
        }
    });
}
