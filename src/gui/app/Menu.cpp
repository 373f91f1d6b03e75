/*
 * Builds the menu bar and routes its commands by item name. A triggered item goes to dispatch,
 * which tries the front window's own method, then a registered handler, then the built-in quit and
 * text editing commands, and stops at the first that takes it. The Edit items follow the focused
 * text field and are worked out again when the focus moves and when the menu opens. One shared
 * instance is made on demand and handed to the main window later.
 */
#include "Menu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>

namespace {

// Turns null when the menu is destroyed, for instance along with the window that owns it, so
// instance() never returns a dangling pointer.
QPointer<Menu> g_menu;

const QString kAboutText = QStringLiteral("About #kApplication_Name");

} // namespace

Menu::Menu(QWidget* parent)
    : QMenuBar(parent)
{
    setObjectName(QStringLiteral("Menu"));

    m_file = addMenu(QStringLiteral("File"));
    m_file->setObjectName(QStringLiteral("FileMenu"));
    addItem(m_file, QStringLiteral("FileClose"), QStringLiteral("Close"),
        QKeySequence(Qt::CTRL | Qt::Key_W), QAction::NoRole);
    addItem(m_file, QStringLiteral("FileShowControls"), QStringLiteral("Preferences"),
        QKeySequence(Qt::CTRL | Qt::Key_Comma), QAction::PreferencesRole);
    m_file->addSeparator();
    addItem(m_file, QStringLiteral("FileQuit"), QStringLiteral("Quit"),
        QKeySequence(Qt::CTRL | Qt::Key_Q), QAction::QuitRole);

    m_edit = addMenu(QStringLiteral("Edit"));
    m_edit->setObjectName(QStringLiteral("EditMenu"));
    addItem(m_edit, QStringLiteral("EditUndo"), QStringLiteral("Undo"),
        QKeySequence(Qt::CTRL | Qt::Key_Z), QAction::NoRole);
    m_edit->addSeparator();
    addItem(m_edit, QStringLiteral("EditCut"), QStringLiteral("Cut"),
        QKeySequence(Qt::CTRL | Qt::Key_X), QAction::NoRole);
    addItem(m_edit, QStringLiteral("EditCopy"), QStringLiteral("Copy"),
        QKeySequence(Qt::CTRL | Qt::Key_C), QAction::NoRole);
    addItem(m_edit, QStringLiteral("EditPaste"), QStringLiteral("Paste"),
        QKeySequence(Qt::CTRL | Qt::Key_V), QAction::NoRole);
    addItem(m_edit, QStringLiteral("EditClear"), QStringLiteral("Clear"), QKeySequence(),
        QAction::NoRole);
    m_edit->addSeparator();
    // The about item has no text of its own; the startup names it. Until it does, it reads
    // as it will afterwards.
    addItem(m_edit, QStringLiteral("AppleAbout"), QString(), QKeySequence(), QAction::AboutRole);
    // Has to follow addItem, because setItemText finds the item by its object name.
    nameAboutItem(QStringLiteral("Hopscope"));

    // Selection and undo state can change while the focus stays put, so a focus change alone would
    // leave the opened menu out of date.
    connect(m_edit, &QMenu::aboutToShow, this, &Menu::updateEditItems);
    connect(qApp, &QApplication::focusChanged, this, &Menu::updateEditItems);
    // Only valid once every Edit item exists: updateEditItems uses the looked-up actions without a
    // null check.
    updateEditItems();
}

Menu& Menu::instance()
{
    if (!g_menu)
        g_menu = new Menu;
    return *g_menu;
}

void Menu::attachTo(QMainWindow* window)
{
    // The window takes ownership of the menu bar, which until then has no parent.
    window->setMenuBar(this);
}

QAction* Menu::addItem(QMenu* menu, const QString& name, const QString& text,
    const QKeySequence& shortcut, QAction::MenuRole role)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setMenuRole(role);
    // The name is captured by value, since the reference parameter does not outlive this call.
    connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    return action;
}

QAction* Menu::item(const QString& name) const
{
    // The actions are children of their menus, not of the bar; findChild reaches them because it
    // searches recursively by default. Names must therefore be unique across all menus.
    return findChild<QAction*>(name);
}

bool Menu::setItemText(const QString& name, const QString& text)
{
    QAction* action = item(name);
    if (!action)
        return false;
    action->setText(text);
    return true;
}

void Menu::nameAboutItem(const QString& applicationName)
{
    // A copy, because replace changes the string in place and the template must keep its
    // placeholder. "Hopscope" gives "About Hopscope".
    QString text = kAboutText;
    setItemText(QStringLiteral("AppleAbout"),
        text.replace(QStringLiteral("#kApplication_Name"), applicationName));
}

void Menu::setHandler(const QString& name, std::function<void()> handler)
{
    m_handlers.insert(name, std::move(handler));
}

void Menu::dispatch(const QString& name)
{
    // A window may act and still return false. With gInstallWindow in front, FileClose closes it
    // and the search goes on, here to no registered handler and no built-in command.
    if (dispatchToFrontWindow(name))
        return;
    // An empty std::function counts as no handler, so the command falls through to builtIn.
    if (const auto handler = m_handlers.constFind(name);
        handler != m_handlers.constEnd() && *handler) {
        (*handler)();
        return;
    }
    builtIn(name);
}

bool Menu::dispatchToFrontWindow(const QString& name)
{
    // A modal window is in front of every other window of the application.
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front)
        return false;
    const QMetaObject* meta = front->metaObject();
    // FileClose becomes "FileClose_Action()". Only methods known to the meta-object system are
    // found, so a window must declare its method as a slot or Q_INVOKABLE, without parameters.
    const QByteArray signature = name.toLatin1() + "_Action()";
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        return false;
    const QMetaMethod method = meta->method(index);
    // A method that returns bool decides for itself whether the command is used up; one with
    // another return type always counts as having handled it.
    if (method.returnMetaType() == QMetaType::fromType<bool>()) {
        bool handled = false;
        method.invoke(front, Qt::DirectConnection, Q_RETURN_ARG(bool, handled));
        return handled;
    }
    method.invoke(front, Qt::DirectConnection);
    return true;
}

bool Menu::builtIn(const QString& name)
{
    // Tested before the field lookup, so that Quit works with no text field in focus.
    if (name == QStringLiteral("FileQuit")) {
        QCoreApplication::quit();
        return true;
    }
    QLineEdit* field = focusedLineEdit();
    if (!field)
        return false;
    // Each command acts on the focused field only. With nothing selected, del() would remove the
    // character after the cursor, which is why updateEditItems enables Clear only for a selection.
    if (name == QStringLiteral("EditUndo"))
        field->undo();
    else if (name == QStringLiteral("EditCut"))
        field->cut();
    else if (name == QStringLiteral("EditCopy"))
        field->copy();
    else if (name == QStringLiteral("EditPaste"))
        field->paste();
    else if (name == QStringLiteral("EditClear"))
        field->del();
    else
        return false;
    return true;
}

QLineEdit* Menu::focusedLineEdit()
{
    // Gives null both when nothing has the focus and when the focused widget is not a QLineEdit.
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

void Menu::updateEditItems()
{
    // Without a field all three flags are false and every item is disabled. Selected text in a
    // writable password field leaves Paste and Clear enabled but not Cut or Copy; in a read-only
    // plain field it leaves only Copy.
    const QLineEdit* field = focusedLineEdit();
    const bool selected = field && field->hasSelectedText();
    const bool writable = field && !field->isReadOnly();
    // A masked field gives nothing away through the clipboard.
    const bool readable = field && field->echoMode() == QLineEdit::Normal;
    item(QStringLiteral("EditUndo"))->setEnabled(writable && field->isUndoAvailable());
    item(QStringLiteral("EditCut"))->setEnabled(selected && writable && readable);
    item(QStringLiteral("EditCopy"))->setEnabled(selected && readable);
    // The clipboard is not asked: on some desktops that waits on another program.
    item(QStringLiteral("EditPaste"))->setEnabled(writable);
    item(QStringLiteral("EditClear"))->setEnabled(selected && writable);
}
