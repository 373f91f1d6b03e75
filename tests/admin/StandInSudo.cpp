/*
 * Builds a folder of executable sh scripts that a test puts first on the PATH, so that a shell
 * under test runs them by name. The sudo script and the C++ methods share state through files
 * beside the script: password and split switch on its behaviour, and answers collects what it
 * read. Each run looks at these files afresh, so a test can change them between two commands.
 */
#include "StandInSudo.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// The exit for -k comes before the prompt, so it never asks. An answer is recorded before it is
// compared, so wrong ones are kept too, and no success is remembered: with a password set, two
// sudo commands ask twice.
const QByteArray kScript = R"SH(#!/bin/sh
# Interrupted at its prompt, it ends by the signal, as sudo does.
trap 'stty echo; trap - INT; kill -INT $$' INT
dir=$(dirname "$0")
[ "$1" = "-k" ] && exit 0
if [ -f "$dir/password" ]; then
    tries=0
    while :; do
        stty -echo
        printf '%s' "$SUDO_PROMPT"
        IFS= read -r answer || exit 1
        stty echo
        printf '\n'
        printf '%s\n' "$answer" >> "$dir/answers"
        [ "$answer" = "$(cat "$dir/password")" ] && break
        tries=$((tries + 1))
        if [ "$tries" -ge 3 ]; then
            echo "sudo: 3 incorrect password attempts"
            exit 1
        fi
        echo "Sorry, try again."
    done
fi
if [ -f "$dir/split" ] && [ "$*" = "echo AUTHENTICATED" ]; then
    printf 'AUTHENT'
    sleep 1
    echo 'ICATED'
    exit 0
fi
exec "$@"
)SH";

} // namespace

StandInSudo::StandInSudo()
{
    addScript(QStringLiteral("sudo"), kScript);
}

void StandInSudo::addScript(const QString& name, const QByteArray& body) const
{
    const QString path = QDir(m_dir.path()).filePath(name);
    writeFile(path, body);
    // Without the execute bits the PATH search would pass the script over.
    QFile::setPermissions(path,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
}

void StandInSudo::requirePassword(const QByteArray& password)
{
    writeFile(QDir(m_dir.path()).filePath(QStringLiteral("password")), password);
}

void StandInSudo::splitMarker()
{
    writeFile(QDir(m_dir.path()).filePath(QStringLiteral("split")), QByteArray());
}

QList<QByteArray> StandInSudo::answers() const
{
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("answers")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // Each answer ends with a line feed: a\nb\n splits into a, b and an empty piece, which is
    // dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QProcessEnvironment StandInSudo::environment(QProcessEnvironment base) const
{
    // The old PATH stays behind the folder because the script itself needs dirname, cat and stty.
    base.insert(QStringLiteral("PATH"),
        m_dir.path() + QLatin1Char(':')
            + base.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
    return base;
}
