#include "HelpMessage.h"

#include "gui/kit/Help.h"

#include <QApplication>
#include <QMessageBox>

namespace HelpMessage {

void install()
{
    gBrindlewickGlobals::setHelpFailureWindow(
        [](const QString& message, const QString& /*path: the message names it*/) {
            show(message);
        });
}

void show(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Help"), message, QMessageBox::Ok,
        QApplication::activeWindow());
    box.setObjectName(QStringLiteral("HelpMessage"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Blocks in a nested event loop, so the box can live on the stack.
    box.exec();
}

} // namespace HelpMessage
