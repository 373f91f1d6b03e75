/*
 * Starts the application and opens its window once the event loop runs.
 */
#include "app/App.h"

#include <QTimer>

int main(int argc, char** argv)
{
    App app(argc, argv);
    QTimer::singleShot(0, &app, &App::Open);
    return App::exec();
}
