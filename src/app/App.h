#pragma once

#include <QApplication>

// The application object: opens the main window once the application has started and
// writes the preferences as it quits.
class App : public QApplication
{
    Q_OBJECT
public:
    App(int& argc, char** argv);
    Q_DISABLE_COPY_MOVE(App)

    void Open();
    void Close();
};
