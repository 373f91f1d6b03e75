#include "core/trace/TraceRoute.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using Step = QPair<QString, QString>;

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the test of that name. runScript stands outside the slots, or it would be taken for a test.
class TestTraceRoute : public QObject {
    Q_OBJECT

private:
    // Runs a shell script as the trace command and gathers the hops it reports.
    struct Run {
        QList<Step> steps;
        // One entry for each DataAvailable, holding the text the tracer still kept at that moment.
        QStringList dataAtEachDelivery;
        // A count and not a flag, so that a completion signalled twice fails as surely as one that
        // never comes.
        int completed = 0;
    };

    // Returns when the command has ended or after 10 seconds, whichever is first. On a timeout the
    // gathered hops come back as they stand with completed still 0, so callers must compare
    // completed to notice it.
    static Run runScript(int mode, const QString& script, const QString& presetData = {})
    {
        TraceRoute tracer;
        tracer.Mode = mode;
        tracer.data = presetData;
        Run run;
        connect(&tracer, &TraceRoute::GotStep, &tracer, [&](const QString& a, const QString& t) {
            run.steps.append({ a, t });
        });
        connect(&tracer, &Shell::DataAvailable, &tracer, [&] {
            // Connected after the tracer's own handler, so this sees what stayed unparsed.
            run.dataAtEachDelivery.append(tracer.data);
        });
        connect(&tracer, &TraceRoute::TraceCompleted, &tracer, [&] { ++run.completed; });
        tracer.Execute(QStringLiteral("sh"), { QStringLiteral("-c"), script });
        // The spy sees what is emitted after it was made. A completion emitted inside Execute
        // would not wake it and the wait would last its full time, so a blocking run skips it.
        if (mode != Shell::Blocking) {
            QSignalSpy done(&tracer, &TraceRoute::TraceCompleted);
            done.wait(10000);
        }
        return run;
    }

private slots:
    void hopTest_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isHop");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("time");

        // Of several times on a line the first is reported, here 12.345 ms and not 11.002 ms.
        QTest::newRow("hop") << "3  203.0.113.5  12.345 ms  11.002 ms" << true << "203.0.113.5"
                             << "12.345 ms";
        QTest::newRow("heading") << "traceroute to 203.0.113.9 (203.0.113.9), 30 hops max, 60 byte "
                                    "packets"
                                 << false << ""
                                 << "";
        // The stars have one blank between them and fields are parted by two, so both stars form
        // one address and the time is empty.
        QTest::newRow("unanswered") << "7  * *" << true << "* *"
                                    << "";
        // This row and the next hold the limit from both sides: 255 characters are an address, and
        // one more makes the line no hop at all instead of cutting the address short.
        QTest::newRow("address of 256 characters")
            << "4  " + QString(256, QLatin1Char('9')) + "  1 ms" << false << ""
            << "";
        QTest::newRow("address of 255 characters")
            << "4  " + QString(255, QLatin1Char('9')) + "  1 ms" << true
            << QString(255, QLatin1Char('9')) << "1 ms";
        QTest::newRow("two digits") << "12  198.51.100.1  40.1 ms" << true << "198.51.100.1"
                                    << "40.1 ms";
        // Hop numbers start at 1, so a number that parses well but is 0 or below does not make a
        // hop.
        QTest::newRow("zero") << "0  198.51.100.1  1 ms" << false << ""
                              << "";
        QTest::newRow("negative") << "-2  198.51.100.1  1 ms" << false << ""
                                  << "";
        // A missing time leaves the time empty; number and address are enough for a hop.
        QTest::newRow("two fields") << "4  198.51.100.4" << true << "198.51.100.4"
                                    << "";
        // Three blanks stand before the time. Two of them part the fields and the third stays at
        // the front of the time, giving " 9 ms".
        QTest::newRow("untrimmed fields") << "5  198.51.100.5   9 ms" << true << "198.51.100.5"
                                          << " 9 ms";
        QTest::newRow("error message") << "nohost: Name or service not known" << false << ""
                                       << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
    }

    void hopTest()
    {
        QFETCH(QString, line);
        QFETCH(bool, isHop);
        QFETCH(QString, address);
        QFETCH(QString, time);
        QString gotAddress;
        QString gotTime;
        QCOMPARE(TraceRoute::parseHopLine(line, &gotAddress, &gotTime), isHop);
        // For a line that is no hop, the address and time columns are mere fillers: what the
        // parser leaves in its outputs then is not checked.
        if (isHop) {
            QCOMPARE(gotAddress, address);
            QCOMPARE(gotTime, time);
        }
    }

    void outputInAwkwardPieces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("pipe") << int(Shell::Asynchronous);
        QTest::newRow("pseudo-terminal") << int(Shell::Interactive);
    }

    // A line cut in two is reported once its end has come; several lines in one piece come
    // in order; a last line without a line end is parsed when the command ends.
    void outputInAwkwardPieces()
    {
        QFETCH(int, mode);
        // Three pieces: the first half of hop 1; its rest with hops 2 and 3; hop 4 without a line
        // end. The sleeps keep the pieces apart. Without them the pipe could hand over everything
        // at once, and the check on the first delivery below would fail.
        const Run run = runScript(mode,
            QStringLiteral(
                "printf ' 1  203.0.113.1  1.1 ms'; sleep 0.3;"
                "printf '  1.2 ms\\n 2  203.0.113.2  2 ms\\n 3  203.0.113.3  3 ms\\n'; sleep 0.3;"
                "printf ' 4  203.0.113.4  4 ms'"));
        QCOMPARE(run.completed, 1);
        const QList<Step> expected = { { "203.0.113.1", "1.1 ms" }, { "203.0.113.2", "2 ms" },
            { "203.0.113.3", "3 ms" }, { "203.0.113.4", "4 ms" } };
        QCOMPARE(run.steps, expected);
        // The first piece stayed unparsed until the rest of its line came.
        QVERIFY(!run.dataAtEachDelivery.isEmpty());
        // The blank before the hop number is still there, so the waiting text is kept just as it
        // came.
        QCOMPARE(run.dataAtEachDelivery.first(), QStringLiteral(" 1  203.0.113.1  1.1 ms"));
    }

    // At the end only the first of the lines left over is parsed, and the rest stays.
    void completionParsesOnlyTheFirstLeftoverLine()
    {
        TraceRoute tracer;
        tracer.data = QStringLiteral("5  198.51.100.5  5 ms\r6  198.51.100.6  6 ms");
        QSignalSpy steps(&tracer, &TraceRoute::GotStep);
        QSignalSpy done(&tracer, &TraceRoute::TraceCompleted);
        // This command prints nothing, so the preset text is all there is to parse at the end. A
        // carriage return parts its two lines.
        tracer.Execute(QStringLiteral("true"));
        QVERIFY(done.wait(5000));
        QCOMPARE(steps.count(), 1);
        QCOMPARE(steps.at(0).at(0).toString(), QStringLiteral("198.51.100.5"));
        QVERIFY(tracer.data.contains(QStringLiteral("198.51.100.6")));
    }

    // With no output at all, the completion has to come from the end of the command and not from
    // parsing a line.
    void completionFollowsSilentCommand()
    {
        const Run run = runScript(Shell::Asynchronous, QStringLiteral("exit 0"));
        QCOMPARE(run.completed, 1);
        QVERIFY(run.steps.isEmpty());
    }

    // The destination always reaches the tool as its last argument, after "--".
    void destinationIsNeverAnOption_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("expected");
        QTest::newRow("option-like") << "-V"
                                     << "-V";
        QTest::newRow("blanks trimmed") << "  example.invalid  "
                                        << "example.invalid";
        QTest::newRow("empty") << ""
                               << "";
        // If a shell read this text again on the way, it would split it at the semicolon and run
        // what is in the backquotes.
        QTest::newRow("shell characters") << "a;b $(x) `y`"
                                          << "a;b $(x) `y`";
    }

    void destinationIsNeverAnOption()
    {
        QFETCH(QString, destination);
        QFETCH(QString, expected);
        // A stand-in traceroute that prints what it was given, one argument a line.
        QTemporaryDir bin;
        QFile tool(bin.filePath(QStringLiteral("traceroute")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // The brackets show where each argument begins and ends, so blanks left at its ends or an
        // empty argument can be seen.
        tool.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
        // The file must be closed before it is run: Linux refuses to execute a file that is still
        // open for writing.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        TraceRoute tracer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
        tracer.setEnvironment(environment);
        QSignalSpy done(&tracer, &TraceRoute::TraceCompleted);
        tracer.Trace(destination);
        QVERIFY(done.wait(5000));
        const QStringList expectedArguments
            = { "[-q]", "[2]", "[-n]", "[--]", "[" + expected + "]" };
        // A line such as "[-q]" is no hop line, and the tracer keeps such lines in messages(),
        // which therefore lists the arguments in order.
        QCOMPARE(tracer.messages(), expectedArguments);
    }

    // With the real tool, an option-like destination is taken as a host that does not resolve.
    void realToolRefusesOptionLikeHost()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty())
            QSKIP("traceroute is not installed");
        TraceRoute tracer;
        tracer.Mode = Shell::Interactive;
        QSignalSpy steps(&tracer, &TraceRoute::GotStep);
        QSignalSpy done(&tracer, &TraceRoute::TraceCompleted);
        tracer.Trace(QStringLiteral("-V"));
        QVERIFY(done.wait(10000));
        QCOMPARE(steps.count(), 0);
        QVERIFY(tracer.ExitCode() != 0);
        const QString said = tracer.messages().join(QLatin1Char('\n'));
        // Those words belong to the tool's version text, which -V would print as an option. The
        // next check finds -V named in the complaint, which shows that it was taken as a host.
        QVERIFY2(!said.contains(QStringLiteral("Modern traceroute")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("-V")), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestTraceRoute)
#include "tst_traceroute.moc"
