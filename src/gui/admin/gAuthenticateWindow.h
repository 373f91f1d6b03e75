#pragma once

#include <QByteArray>
#include <QDialog>

class Canvas;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class Shell;
class ShellLineQueue;

// Asks for the administrator password, checks it with sudo in a shell of its own, and keeps it
// in gRootPass once sudo has accepted it. Cancel quits the program.
class gAuthenticateWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the window and shows it modally: returns when it has closed.
    explicit gAuthenticateWindow(QWidget* parent = nullptr);
    ~gAuthenticateWindow() override;
    Q_DISABLE_COPY_MOVE(gAuthenticateWindow)

    // Makes this window the one that authenticated shells open when sudo asks.
    static void registerAsPasswordWindow();

    // True once sudo has accepted the password.
    bool result = false;
    // The output last read from the window's shell.
    QByteArray buffer;

    Canvas* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLineEdit* EditField1 = nullptr;
    QLabel* StaticText3 = nullptr;
    QLineEdit* EditField2 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton1 = nullptr;
    // Empty until sudo refuses a password.
    QLabel* StaticText4 = nullptr;
    Shell* ShellClass1 = nullptr;

    void PushButton1_Action();
    void PushButton2_Action();
    void ShellClass1_DataAvailable();
    void ShellClass1_Completed();
    void Canvas1_Paint(QPainter& g);
    // The File menu's Close while this window is in front: closes it without quitting (Cancel
    // quits) and passes the command on.
    Q_INVOKABLE bool FileClose_Action();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void Open();
    void enableButtons(bool enabled);
    // sudo refused the password: it is forgotten and the user may type another.
    void refused();
    // This account may not use sudo: the window closes without a password.
    void refusedForGood(const QString& message);

    QByteArray m_prompt;
    // Lines for the window's shell, each written once the shell reads again.
    ShellLineQueue* m_lines = nullptr;
    // The password has been typed since OK, and m_reader (a process group) read it.
    bool m_typed = false;
    qint64 m_reader = -1;
};
