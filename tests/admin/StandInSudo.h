#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A stand-in for sudo on the PATH of a test's shell. It prompts with $SUDO_PROMPT (no line end,
// echo off) while a password is set, answers a wrong one with "Sorry, try again." (three at
// most), and then runs its command.
class StandInSudo {
public:
    StandInSudo();
    Q_DISABLE_COPY_MOVE(StandInSudo)

    QString folder() const { return m_dir.path(); }
    // From now on it asks for password before it runs a command.
    void requirePassword(const QByteArray& password);
    // "echo AUTHENTICATED" run through it prints the word in two parts, a second apart.
    void splitMarker();
    // Every answer it read, in order.
    QList<QByteArray> answers() const;
    // base with the stand-in first on its PATH.
    QProcessEnvironment environment(QProcessEnvironment base) const;
    // Writes an executable script named name into the stand-in's folder.
    void addScript(const QString& name, const QByteArray& body) const;

private:
    QTemporaryDir m_dir;
};
