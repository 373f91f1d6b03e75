/*
 * Copies files and folders, registers the running program as a login item and moves items to the
 * Trash. Copying ends in copyFileInto, which builds a hidden partial file beside the target and
 * renames it into place; copyInto walks folders down to it. Earlier login items are found by
 * reading desktop entries back, so execOf and execProgram undo, in reverse order, the escaping
 * that execValue applies, and a change on one side needs its match on the other. The Trash move
 * tries a rename first and turns to the folder copy when that fails.
 */
#include "FileSystem.h"

#include "core/base/ErrorConvention.h"
#include "core/support/Places.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <stdexcept>

namespace gBrindlewickGlobals {

namespace {

// A name beside target that nothing uses yet.
QString temporaryBeside(const QString& target)
{
    const QFileInfo info(target);
    for (;;) {
        // The temporary name lies in the target's own folder, so the later rename stays on one
        // file system and replaces the target in one step.
        const QString name = info.path() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".copy-")
            + QString::number(QRandomGenerator::global()->generate(), 36);
        // exists() follows links and answers false for a dangling one, so isSymLink is needed to
        // see that the name is taken.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

// The copy is made under a temporary name and then renamed over the target, so that a copy
// that fails leaves the old file as it was.
void copyFileInto(const QFileInfo& source, const QString& folder)
{
    const QString target = folder + QLatin1Char('/') + source.fileName();
    const QString partial = temporaryBeside(target);
    bool copied = false;
    // QFile::copy would follow the link and copy what it points to.
    if (source.isSymLink()) {
        std::error_code error;
        std::filesystem::copy_symlink(QFile::encodeName(source.filePath()).toStdString(),
            QFile::encodeName(partial).toStdString(), error);
        copied = !error;
    } else {
        copied = QFile::copy(source.filePath(), partial);
    }
    if (!copied) {
        QFile::remove(partial);
        return;
    }
    // A folder of that name is not replaced by a file.
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
        QFile::remove(partial);
        return;
    }
    // std::filesystem::rename replaces a file or link already there, whereas QFile::rename refuses
    // an existing target; the error argument makes it report failure instead of throwing.
    std::error_code error;
    std::filesystem::rename(
        QFile::encodeName(partial).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error)
        QFile::remove(partial);
}

void copyInto(const QString& source, const QString& destination)
{
    if (source.isEmpty() || destination.isEmpty())
        throw std::invalid_argument("a copy needs a source and a destination");
    // cleanPath drops a trailing slash, with which fileName() would be empty: /a/b/ must give the
    // name b.
    const QFileInfo item(QDir::cleanPath(source));
    if (!item.isDir() || item.isSymLink()) {
        copyFileInto(item, destination);
        return;
    }
    const QString target = destination + QLatin1Char('/') + item.fileName();
    // When the folder already exists mkdir merely fails and the children are merged into it. It
    // runs before the listing, so the target itself may appear among the children.
    QDir().mkdir(target);
    const QFileInfoList children
        = QDir(item.filePath())
              .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDir::Name);
    // With source /a and destination /a the target is /a/a, which is then a child of /a and gets
    // skipped.
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    for (const QFileInfo& child : children) {
        // A folder copied into itself would otherwise copy its own copy for ever.
        if (child.absoluteFilePath() == targetPath)
            continue;
        if (child.isDir() && !child.isSymLink())
            copyInto(child.filePath(), target);
        else
            copyFileInto(child, target);
    }
}

// The Exec value of a desktop entry that starts program.
QString execValue(const QString& program)
{
    static const QString plain
        = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@");
    bool quote = false;
    for (const QChar c : program)
        quote = quote || !plain.contains(c);
    // For example /opt/a$b 5% has characters outside plain, so it is quoted as "/opt/a\$b 5%" and
    // leaves the two replacements below as "/opt/a\\$b 5%%".
    QString value = program;
    if (quote) {
        QString escaped;
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        value = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    // The entry's own string escapes come on top of the quoting.
    value.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A single percent sign would begin a field code such as %f in an Exec value.
    value.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return value;
}

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : name;
}

// The program that a desktop entry's Exec value starts: its first word, with the entry's
// quoting and escapes undone.
QString execProgram(const QString& exec)
{
    const QString value = exec.trimmed();
    QString program;
    if (value.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                program += value.at(++i);
                continue;
            }
            if (c == QLatin1Char('"'))
                break;
            program += c;
        }
    } else {
        program = value.section(QLatin1Char(' '), 0, 0);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The entry's Exec value, from its [Desktop Entry] group; empty when it has none.
QString execOf(const QByteArray& entry)
{
    // Other groups, such as desktop actions, may carry an Exec of their own, so only the main
    // group counts, and the first match wins. The test on what follows the four letters accepts
    // "Exec = x" and rejects a longer key such as ExecExtra=.
    bool inMainGroup = false;
    for (const QByteArray& raw : entry.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.startsWith("Exec") && line.mid(4).trimmed().startsWith('='))
            return QString::fromUtf8(line.mid(line.indexOf('=') + 1))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return {};
}

// True when the entry starts this very program (by its path, or by a name found on the PATH).
bool startsThisProgram(const QByteArray& entry)
{
    const QString program = execProgram(execOf(entry));
    if (program.isEmpty())
        return false;
    const QString found
        = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    // Canonical paths resolve links, so an entry that starts the program through a link still
    // matches; a missing file gives an empty path, hence the check that self is not empty.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return !found.isEmpty() && !self.isEmpty() && QFileInfo(found).canonicalFilePath() == self;
}

} // namespace

void FS_CopyFolder(const QString& source, const QString& destination)
{
    Guarded(CatchWay::Report, "BWKG/M/CF", [&] { copyInto(source, destination); });
}

void FS_MakeLoginItem()
{
    Guarded(CatchWay::Ignore, "", [&] {
        const QString name = applicationName();
        if (name.isEmpty())
            throw std::runtime_error("no application name");
        const QDir folder(Places::autostartFolder());
        const QFileInfoList items = folder.entryInfoList(
            { QStringLiteral("*.desktop") }, QDir::Files | QDir::Hidden, QDir::Name);
        QList<int> remove;
        for (int i = 0; i < items.size(); ++i) {
            QFile entry(items.at(i).filePath());
            if (!entry.open(QIODevice::ReadOnly))
                continue;
            // Only this program's own entries: another that merely mentions the name stays.
            if (startsThisProgram(entry.readAll()))
                remove.append(i);
        }
        // Removal comes before the search for a free name below, so the program's own earlier
        // entry does not force a numbered one.
        for (auto it = remove.crbegin(); it != remove.crend(); ++it)
            QFile::remove(items.at(*it).filePath());

        QDir().mkpath(folder.path());
        const QString base = folder.filePath(name.toLower());
        QString path = base + QStringLiteral(".desktop");
        // A name still in use belongs to an entry that stays: with hopscope.desktop taken, the new
        // one becomes hopscope-2.desktop.
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = base + QStringLiteral("-%1.desktop").arg(n);
        QSaveFile entry(path);
        if (!entry.open(QIODevice::WriteOnly))
            throw std::runtime_error("login item not written");
        const QString text = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "Hidden=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(name, execValue(QCoreApplication::applicationFilePath()));
        entry.write(text.toUtf8());
        // QSaveFile writes to a temporary file; only commit puts it at path.
        entry.commit();
    });
}

bool FS_MoveToTrash(const QString& item, const QString& newName)
{
    const QFileInfo source(item);
    // For a dangling link exists() is false, yet the link itself can still be moved.
    if (!source.exists() && !source.isSymLink())
        return false;
    const QString files = Places::trashFolder();
    const bool withInfo = Places::trashKeepsInfoFiles();
    const QString info = QFileInfo(files).path() + QStringLiteral("/info");
    const QString trash = QFileInfo(files).path();
    if (!QFileInfo::exists(trash)) {
        QDir().mkpath(trash);
        QFile::setPermissions(
            trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QDir().mkpath(files);
    if (withInfo)
        QDir().mkpath(info);

    // The names tried are newName, newName-2 and so on up to newName-999; when all are taken the
    // result is false.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? newName : newName + QStringLiteral("-%1").arg(n);
        const QString target = files + QLatin1Char('/') + name;
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        QFile record(info + QLatin1Char('/') + name + QStringLiteral(".trashinfo"));
        if (withInfo) {
            // The info file is made first and exclusively: it claims the name.
            if (!record.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                continue;
            record.write(QByteArrayLiteral("[Trash Info]\nPath=")
                + QUrl::toPercentEncoding(source.absoluteFilePath(), "/")
                + QByteArrayLiteral("\nDeletionDate=")
                + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8()
                + QByteArrayLiteral("\n"));
            record.close();
        }
        if (QDir().rename(source.absoluteFilePath(), target))
            return true;
        // Another file system: a copy beside the Trash, then the original goes.
        QTemporaryDir staging(trash + QStringLiteral("/.staging-XXXXXX"));
        // Staging lies next to the files folder, so that the step to target can be a plain rename;
        // the copy first bears the source's name, because FS_CopyFolder cannot give it another.
        const QString copied = staging.path() + QLatin1Char('/') + source.fileName();
        if (staging.isValid())
            FS_CopyFolder(source.absoluteFilePath(), staging.path());
        if (staging.isValid() && QDir().rename(copied, target)) {
            // A link to a folder is removed as a link, since removeRecursively would empty the
            // folder it points to.
            if (source.isDir() && !source.isSymLink())
                QDir(source.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(source.absoluteFilePath());
            return true;
        }
        // The claim on the name is withdrawn, so that no info file is left for an item that never
        // arrived.
        if (withInfo)
            record.remove();
        return false;
    }
    return false;
}

} // namespace gBrindlewickGlobals
