#pragma once

#include <QDialog>
#include <QString>

#include <array>

class AnchorLayout;
class ButtonBar;
class Canvas;
class QGroupBox;
class QLabel;
class QPainter;
class QProgressBar;
class gAuthenticatedShell;
class gCanvasButton;

// Installs the support items when the user presses Start, and closes itself once the
// administrator commands have run. Close quits the program.
class gInstallWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the window and shows it modally: returns when it has closed.
    explicit gInstallWindow(QWidget* parent = nullptr);
    ~gInstallWindow() override;
    Q_DISABLE_COPY_MOVE(gInstallWindow)

    // True once Install has run to its end.
    bool success = false;

    Canvas* Canvas1 = nullptr;
    std::array<QLabel*, 2> rollover = {};
    QProgressBar* ProgressBar1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    std::array<gCanvasButton*, 3> buttons = {};
    std::array<QLabel*, 3> caption = {};
    gAuthenticatedShell* gAuthenticatedShell1 = nullptr;

    void Install();

    void buttons_Open(int index);
    void buttons_Action(int index);
    void buttons_RefreshWindow(int index);
    void gAuthenticatedShell1_Done();
    void Canvas1_Paint(QPainter& g);
    void Resized();
    // The File menu's Close while this window is in front: closes it without quitting (the
    // Close button quits) and passes the command on.
    Q_INVOKABLE bool FileClose_Action();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    // Shows message in the message dialog and waits until the user has read it.
    void tell(const QString& message);

    AnchorLayout* m_layout = nullptr;
    ButtonBar* m_buttonBar = nullptr;
    // Why the shell could not run the commands, once it has said so.
    QString m_failure;
};
