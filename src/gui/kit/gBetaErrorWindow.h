#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class Canvas;
class QLabel;
class QPainter;
class QPushButton;

namespace gBrindlewickGlobals {

// The maker's support address that error reports are mailed to (a build setting).
extern const char* const kSupportMailAddress;

} // namespace gBrindlewickGlobals

// The error report window: names the place of an unexpected error and offers to mail a
// report, to continue or to quit. One shared window; a report that comes while it is open
// is shown in it.
class gBetaErrorWindow : public QDialog {
    Q_OBJECT
public:
    explicit gBetaErrorWindow(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(gBetaErrorWindow)

    // Makes this window the one that Application_BetaError shows.
    static void install();
    // Shows the report for locationtag modally and returns when the window has closed.
    static void report(const QString& locationtag);
    // The shared window while it is open, or none.
    static gBetaErrorWindow* current();

    // The mail link for a report of locationtag.
    static QUrl mailUrl(const QString& locationtag);

    QString msg;

    Canvas* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QLabel* StaticText2 = nullptr;

    void PushButton1_Action();
    void PushButton2_Action();
    bool StaticText2_MouseDown(int x, int y);
    Q_INVOKABLE bool FileClose_Action();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Canvas1_Paint(QPainter& g);
};
