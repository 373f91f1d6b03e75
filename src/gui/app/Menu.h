#pragma once

#include <QAction>
#include <QHash>
#include <QMenuBar>
#include <QString>

#include <functional>

class QLineEdit;
class QMainWindow;
class QMenu;

// The application's menu bar: File and Edit, with the items named for dispatch. A command
// goes first to the front window's "<name>_Action" method (a slot or Q_INVOKABLE, returning
// void or bool; false passes it on), then to the handler the application registered for the
// name, then to the built-in answer (Quit, the edit commands on the focused text field).
class Menu : public QMenuBar {
    Q_OBJECT
public:
    explicit Menu(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Menu)

    // The one shared menu bar, created on first use. Where the platform has no global menu
    // bar it has to be shown in the main window: see attachTo.
    static Menu& instance();

    // Shows the bar in window (which then owns it).
    void attachTo(QMainWindow* window);

    // The item of that name ("FileClose", "AppleAbout", ...), or none.
    QAction* item(const QString& name) const;
    // Sets the text of the named item; false when there is no such item.
    bool setItemText(const QString& name, const QString& text);
    // "About #kApplication_Name" with the application's name put in.
    void nameAboutItem(const QString& applicationName);

    // The application-level handler of an item, by the item's name.
    void setHandler(const QString& name, std::function<void()> handler);

    // Carries out the command of the named item, as choosing it does.
    void dispatch(const QString& name);

private:
    QAction* addItem(QMenu* menu, const QString& name, const QString& text,
        const QKeySequence& shortcut, QAction::MenuRole role);
    bool dispatchToFrontWindow(const QString& name);
    bool builtIn(const QString& name);
    void updateEditItems();
    static QLineEdit* focusedLineEdit();

    QMenu* m_file = nullptr;
    QMenu* m_edit = nullptr;
    QHash<QString, std::function<void()>> m_handlers;
};
