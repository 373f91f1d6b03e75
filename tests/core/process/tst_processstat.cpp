/*
 * Checks the parser of a process's stat line on fixed texts, and the reader on processes that
 * really run. The rows of parse_data() give the line and the expected state, parent and group, or
 * mark the line as one to refuse. The living processes are this test, whose values the system
 * calls confirm, and a child that is started, observed and killed.
 */
#include "core/process/ProcessStat.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <unistd.h>

// /proc/PID/stat lines, as the kernel writes them and as a hostile process name bends them.
class tst_ProcessStat : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void readsLivingProcesses();
};

void tst_ProcessStat::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<char>("state");
    QTest::addColumn<qint64>("parent");
    QTest::addColumn<qint64>("group");

    // After the name come the state, the parent and the process group, here S, 17 and 4242; the
    // rest is not compared.
    QTest::newRow("plain") << QByteArray("4242 (sleep) S 17 4242 17 34816 4242 4194304 91 0\n")
                           << true << 'S' << qint64(17) << qint64(4242);
    // A name may hold blanks, ") " and a false state: only the last ')' ends it.
    QTest::newRow("name with parentheses") << QByteArray("77 (a) R 1 2 (b) x) Z 5 77 5 0 -1\n")
                                           << true << 'Z' << qint64(5) << qint64(77);
    QTest::newRow("name with newline")
        << QByteArray("9 (two\nlines) T 3 9 3\n") << true << 'T' << qint64(3) << qint64(9);
    // A line without the group is refused as a whole, with no partial result.
    QTest::newRow("cut after the parent")
        << QByteArray("9 (x) S 3") << false << char(0) << qint64(-1) << qint64(-1);
    QTest::newRow("no name") << QByteArray("9 x S 3 9 3") << false << char(0) << qint64(-1)
                             << qint64(-1);
    QTest::newRow("state of two letters")
        << QByteArray("9 (x) SS 3 9 3") << false << char(0) << qint64(-1) << qint64(-1);
    QTest::newRow("parent not a number")
        << QByteArray("9 (x) S p 9 3") << false << char(0) << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << false << char(0) << qint64(-1) << qint64(-1);
}

void tst_ProcessStat::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    const std::optional<ProcessStat> stat = ProcessStat::parse(line);
    QCOMPARE(stat.has_value(), valid);
    if (!valid)
        return;
    QTEST(stat->state, "state");
    QTEST(stat->parent, "parent");
    QTEST(stat->group, "group");
}

// This process and a child of it, read from the real /proc; a reaped child is gone.
void tst_ProcessStat::readsLivingProcesses()
{
    const std::optional<ProcessStat> self = ProcessStat::read(::getpid());
    QVERIFY(self);
    // A process reading its own entry is running at that moment, so the state is certain.
    QCOMPARE(self->state, 'R');
    QCOMPARE(self->parent, qint64(::getppid()));
    QCOMPARE(self->group, qint64(::getpgrp()));

    QProcess child;
    child.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    std::optional<ProcessStat> stat;
    // The child needs a moment to settle into its sleep, so other states are waited out.
    QTRY_VERIFY((stat = ProcessStat::read(pid)) && stat->state == 'S');
    QCOMPARE(stat->parent, qint64(::getpid()));
    child.kill();
    // This also reaps the child; until then a killed process stays a zombie whose entry can still
    // be read.
    QVERIFY(child.waitForFinished());
    QVERIFY(!ProcessStat::read(pid));
}

QTEST_GUILESS_MAIN(tst_ProcessStat)
#include "tst_processstat.moc"
