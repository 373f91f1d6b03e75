/*
 * Checks how errors are carried and reported: Expected holds a value or a message, while Guarded
 * and GuardedValue catch an exception and log which handler caught it. Between init() and
 * cleanup() keepMessage stands in as Qt's message handler and gathers one category's lines in
 * g_logged, which the second case reads by position.
 */
#include "core/base/ErrorConvention.h"
#include "core/base/Expected.h"

#include <QLoggingCategory>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace gBrindlewickGlobals;

namespace {

QStringList g_logged;

// Messages of other categories are dropped, so they cannot shift the positions the checks rely on.
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "hopscope.errors") == 0)
        g_logged.append(message);
}

// The value is a unique_ptr, which cannot be copied, so Expected has to work by moving alone.
Expected<std::unique_ptr<int>> number(bool ok)
{
    if (!ok)
        return Unexpected { QStringLiteral("no number today") };
    return std::make_unique<int>(7);
}

} // namespace

class TestErrorConvention : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        g_logged.clear();
        // Without this rule a line logged at debug level could be filtered out before it reaches
        // keepMessage.
        QLoggingCategory::setFilterRules(QStringLiteral("hopscope.errors.debug=true"));
        qInstallMessageHandler(keepMessage);
    }
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules({});
    }

    void expectedHoldsAValueOrAMessage()
    {
        Expected<std::unique_ptr<int>> seven = number(true);
        QVERIFY(seven && seven.has_value());
        QVERIFY(seven.error().isEmpty());
        // The pointer can leave only by a move, hence value() on an rvalue.
        const std::unique_ptr<int> taken = std::move(seven).value();
        QCOMPARE(*taken, 7);

        const Expected<std::unique_ptr<int>> none = number(false);
        QVERIFY(!none && !none.has_value());
        QCOMPARE(none.error(), QString("no number today"));
        // Never an undefined value: asking a failure for its value throws its message.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, none.value());
        try {
            none.value();
        } catch (const std::logic_error& error) {
            QVERIFY2(QByteArray(error.what()).contains("no number today"), error.what());
        }

        // Expected<void> has no value to hold: built by default it means success.
        const Expected<void> done;
        QVERIFY(done);
        done.value();
        const Expected<void> failed = Unexpected { QStringLiteral("not done") };
        QVERIFY(!failed);
        QCOMPARE(failed.error(), QString("not done"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, failed.value());
    }

    // A handler without a tag is logged with its own file and line, not those of
    // ErrorConvention.h; a tagged one with its tag.
    void caughtErrorsNameTheirHandler()
    {
        const auto fail = [] { throw std::runtime_error("broken"); };
        const QString file = QStringLiteral("tst_errorconvention.cpp");

        // Holds the number of the next line, so the call must stay directly below. The same goes
        // for valueLine, whose call spans several lines and is logged with its first.
        const int guardedLine = __LINE__ + 1;
        Guarded(CatchWay::Ignore, "", fail);
        const int valueLine = __LINE__ + 1;
        const int fallback = GuardedValue(CatchWay::Beep, "", 3, [&]() -> int {
            fail();
            return 4;
        });
        // fail() throws before the return, so the fallback 3 comes back and not 4.
        QCOMPARE(fallback, 3);
        Guarded(CatchWay::Ignore, "T/AG", fail);
        Guarded(CatchWay::Ignore, "", [] {});

        // Four guarded calls but three entries: the one that throws nothing logs nothing.
        QCOMPARE(g_logged.size(), 3);
        QVERIFY2(g_logged[0].startsWith("ignored at")
                && g_logged[0].contains(QStringLiteral("%1:%2\"").arg(file).arg(guardedLine))
                && g_logged[0].contains("broken"),
            qPrintable(g_logged[0]));
        QVERIFY2(g_logged[1].startsWith("beep at")
                && g_logged[1].contains(QStringLiteral("%1:%2\"").arg(file).arg(valueLine)),
            qPrintable(g_logged[1]));
        QVERIFY2(g_logged[2].contains("\"T/AG\"") && !g_logged[2].contains(file),
            qPrintable(g_logged[2]));
    }
};

QTEST_GUILESS_MAIN(TestErrorConvention)
#include "tst_errorconvention.moc"
