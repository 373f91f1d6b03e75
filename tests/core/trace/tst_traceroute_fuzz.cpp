/*
 * Feeds generated output straight into the tracer, with no process behind it, and judges the
 * signals that come back. OutputMaker builds the bytes, parse runs them through a new tracer and
 * records an Outcome, and brokenRule names the first general rule that the outcome breaks. Each
 * input goes through twice, whole and cut into portions, and both outcomes must agree unless a
 * line may pass the length limit. Clean traces also carry the exact steps they must give.
 */
#include "core/base/Text.h"
#include "core/trace/TraceRoute.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <optional>

// A bounded random run (fixed seed) of the tracer's line parser on tool output as it might
// come: clean traces whose hops are known, lines of every other kind, bytes that are no
// UTF-8, lines without end, all cut into portions at random places.
namespace {

constexpr int kInputs = 20000;
// The same seed gives the same inputs on each run, so the input number in a failure message is
// enough to find the input again.
constexpr quint32 kSeed = 0x7EACE202;

struct Event {
    char kind = 0; // 'H' hop line, 'S' step, 'O' other line
    // The line itself for 'H' and 'O', the address for 'S'. The second string holds the time of an
    // 'S' and is empty for the others.
    QString first;
    QString second;
    bool operator==(const Event&) const = default;
};

// All that one run of the tracer shows to the outside. Two outcomes are equal when events, their
// order, messages and the number of completions all agree.
struct Outcome {
    QList<Event> events;
    QStringList messages;
    int completed = 0;
    bool operator==(const Outcome&) const = default;
};

using Step = QPair<QString, QString>;

struct Input {
    QByteArray output;
    // The steps a clean trace must give, in order; unknown otherwise.
    std::optional<QList<Step>> steps;
    // No line grows past the tracer's limit, so how it is cut cannot matter.
    bool cutsCannotMatter = true;
};

class OutputMaker {
public:
    Input next()
    {
        // Each kind of input gets about a quarter of the run.
        switch (m_random.bounded(4)) {
        case 0:
            return clean();
        case 1:
            return mixed();
        case 2:
            // Noise is at most 599 bytes long. Passing true here relies on
            // TraceRoute::kMaxLineLength being larger than that.
            return { noise(m_random.bounded(600)), std::nullopt, true };
        default:
            return overlong();
        }
    }

    // Where to cut output into portions: anywhere, a UTF-8 character or a CR LF included.
    QList<qsizetype> cuts(qsizetype size)
    {
        QList<qsizetype> at;
        for (int n = m_random.bounded(8); n > 0 && size > 0; --n)
            at.append(m_random.bounded(size + 1));
        std::sort(at.begin(), at.end());
        return at;
    }

private:
    QByteArray lineEnd()
    {
        // A third of the lines end in CR alone. Both ends hold exactly one CR, which brokenRule
        // relies on when it counts line ends.
        return m_random.bounded(3) == 0 ? QByteArray("\r") : QByteArray("\r\n");
    }

    QByteArray address()
    {
        // Half of the addresses are IPv4, a quarter IPv6 and a quarter unanswered. None holds two
        // blanks in a row, since that would end the field and the expected step would be wrong.
        switch (m_random.bounded(4)) {
        case 0:
            return QByteArray("* *");
        case 1:
            return "2001:db8::" + QByteArray::number(m_random.bounded(0x10000), 16);
        default:
            return QByteArray::number(m_random.bounded(256)) + '.'
                + QByteArray::number(m_random.bounded(256)) + '.'
                + QByteArray::number(m_random.bounded(256)) + '.'
                + QByteArray::number(m_random.bounded(256));
        }
    }

    QByteArray time()
    {
        // Draws 0 to 99999 thousandths: 12345 becomes "12.345 ms".
        return QByteArray::number(m_random.bounded(100000) / 1000.0, 'f', 3) + " ms";
    }

    Input clean()
    {
        Input input;
        QList<Step> steps;
        input.output
            = "traceroute to 203.0.113.9 (203.0.113.9), 30 hops max, 60 byte packets" + lineEnd();
        // From 0 to 39 hops. With 0 the output is the heading alone and the list of expected steps
        // is empty, which is still a known result.
        const int hops = m_random.bounded(40);
        for (int hop = 1; hop <= hops; ++hop) {
            const QByteArray where = address();
            QByteArray line = (hop < 10 ? " " : "") + QByteArray::number(hop) + "  " + where;
            QByteArray first;
            // An unanswered hop gets no times, so its expected time stays empty. The others get
            // two times, of which the first is expected.
            if (where != "* *") {
                first = time();
                line += "  " + first + "  " + time();
            }
            steps.append({ QString::fromLatin1(where), QString::fromLatin1(first) });
            input.output += line;
            // The last line may end without its line end: it is read when the tool ends.
            if (hop < hops || m_random.bounded(2) == 0)
                input.output += lineEnd();
        }
        input.steps = steps;
        return input;
    }

    Input mixed()
    {
        // Lines near the border of what makes a hop: numbers that are zero, negative or not plain,
        // single blanks or tabs between fields, missing fields, broken UTF-8, blank lines. No
        // steps are promised for them; brokenRule and the comparison of the two runs judge the
        // result.
        static const QByteArray kinds[] = {
            "traceroute: unknown host nowhere.invalid",
            "0  192.0.2.1  1.0 ms",
            "-3  192.0.2.1  1.0 ms",
            "  12  198.51.100.7  3.5 ms  3.4 ms  !H",
            "4 192.0.2.1 1.0 ms",
            "\t5\t 192.0.2.5  5.0 ms",
            "7  *  *",
            "8",
            "9  ",
            "10  a\xC3\xA9\xE2\x82\xAC  1 ms",
            "11  \xFF\xFE\x80  2 ms",
            "1e3  192.0.2.9  1 ms",
            "  ",
            "",
        };
        Input input;
        for (int n = m_random.bounded(30); n > 0; --n) {
            QByteArray line;
            // The table has 14 entries, so this draws 0 to 15: 0 to 13 pick an entry, 14 builds an
            // address of 256 to 295 characters, and 15 makes noise. The noise loses its CRs so
            // that it adds no line ends of its own.
            const int kind = m_random.bounded(int(std::size(kinds)) + 2);
            if (kind < int(std::size(kinds)))
                line = kinds[kind];
            else if (kind == int(std::size(kinds)))
                line = QByteArray::number(m_random.bounded(100)) + "  "
                    + QByteArray(256 + m_random.bounded(40), 'x') + "  1 ms";
            else
                line = noise(m_random.bounded(80)).replace('\r', ' ');
            input.output += line + lineEnd();
        }
        return input;
    }

    Input overlong()
    {
        Input input = mixed();
        // The long run may land anywhere, the very end or the middle of a line or character
        // included.
        const qsizetype at = m_random.bounded(input.output.size() + 1);
        input.output.insert(
            at, QByteArray(TraceRoute::kMaxLineLength + m_random.bounded(3000), 'y'));
        // The run alone is at least as long as the limit. When its line is dropped may depend on
        // how much has come in by then, so the two ways of feeding need not agree.
        input.cutsCannotMatter = false;
        return input;
    }

    QByteArray noise(qsizetype length)
    {
        static const char alphabet[] = " \t\r\n0123456789.:*-!msabc\xC3\xA9\xE2\x82\xAC\xFF\x80";
        // The bytes may start uninitialised because the loop below sets every one of them.
        QByteArray bytes(length, Qt::Uninitialized);
        // One byte in four is any value at all. The rest come from the alphabet of blanks, digits,
        // line ends and pieces of UTF-8 characters, so that the noise often comes close to real
        // lines. The size less 1 leaves out the zero that ends the literal.
        for (char& c : bytes)
            c = m_random.bounded(4) == 0 ? static_cast<char>(m_random.bounded(256))
                                         : alphabet[m_random.bounded(int(sizeof alphabet - 1))];
        return bytes;
    }

    QRandomGenerator m_random { kSeed };
};

// Uses a new tracer each time, so nothing left over from one input can reach the next. The cuts
// must be in rising order and within the output.
Outcome parse(const QByteArray& output, const QList<qsizetype>& cuts)
{
    TraceRoute tracer;
    Outcome outcome;
    // Three signals write into one list, which keeps the order between them; brokenRule needs it
    // to find the step right after its hop line.
    QObject::connect(&tracer, &TraceRoute::GotHopLine, &tracer, [&](const QString& line) {
        outcome.events.append({ 'H', line, {} });
    });
    QObject::connect(
        &tracer, &TraceRoute::GotStep, &tracer, [&](const QString& address, const QString& time) {
            outcome.events.append({ 'S', address, time });
        });
    QObject::connect(&tracer, &TraceRoute::GotOtherLine, &tracer, [&](const QString& line) {
        outcome.events.append({ 'O', line, {} });
    });
    QObject::connect(&tracer, &TraceRoute::TraceCompleted, &tracer, [&] { ++outcome.completed; });
    qsizetype from = 0;
    // With 5 bytes and cuts at 3 and 3, the tracer is fed 3 bytes, then none, then the last 2
    // after the loop.
    for (const qsizetype cut : cuts) {
        tracer.feed(output.mid(from, cut - from));
        from = cut;
    }
    tracer.feed(output.mid(from));
    // The tool has ended.
    emit tracer.Completed();
    // Read after Completed, since a last line without a line end is handled only then and may add
    // a message.
    outcome.messages = tracer.messages();
    return outcome;
}

// What holds for every output, or the first thing that does not.
QString brokenRule(const QByteArray& output, const Outcome& outcome)
{
    if (outcome.completed != 1)
        return QStringLiteral("TraceCompleted %1 times").arg(outcome.completed);
    // However many lines came that are no hops, the tracer may keep only 20 messages.
    if (outcome.messages.size() > 20)
        return QStringLiteral("%1 messages kept").arg(outcome.messages.size());
    qsizetype lines = 0;
    for (qsizetype i = 0; i < outcome.events.size(); ++i) {
        const Event& event = outcome.events.at(i);
        // A step is checked together with the hop line before it.
        if (event.kind == 'S')
            continue;
        ++lines;
        const QString& line = event.first;
        if (line.isEmpty() || line != Text::Trim(line) || line.contains(QChar(13)))
            return QStringLiteral("line not trimmed, empty or holding a line end: ") + line;
        QString address;
        QString time;
        // Parses the reported line once more by itself; the tracer's choice of signal and the step
        // it gave must agree with this.
        const bool hop = TraceRoute::parseHopLine(line, &address, &time);
        if (event.kind == 'O' && hop)
            return QStringLiteral("a hop line reported as another line: ") + line;
        if (event.kind == 'H') {
            // The index is tested before the next event is read, so a hop line at the very end is
            // reported as broken and not read past the list.
            if (!hop || i + 1 >= outcome.events.size() || outcome.events.at(i + 1).kind != 'S')
                return QStringLiteral("a hop line without its step: ") + line;
            const Event& step = outcome.events.at(i + 1);
            if (step.first != address || step.second != time)
                return QStringLiteral("a step that is not its line's: ") + line;
            if (address.size() > TraceRoute::kMaxAddressLength
                || address.contains(QStringLiteral("  ")))
                return QStringLiteral("an address that is no field: ") + address;
        }
    }
    // Each line needs a CR, except the last, which may end with the output: "a\rb" holds one CR
    // and may give two lines. Fewer are fine, since blank lines are not reported.
    if (lines > output.count('\r') + 1)
        return QStringLiteral("%1 lines out of %2 line ends").arg(lines).arg(output.count('\r'));
    return {};
}

} // namespace

class TestTraceRouteFuzz : public QObject {
    Q_OBJECT
private slots:
    void parserOnRandomOutput()
    {
        OutputMaker maker;
        // These counters show that the run was worth something. About 5000 clean traces with 19 or
        // 20 hops on average give far more than 20000 steps, and some three quarters of the inputs
        // are compared.
        int knownSteps = 0;
        int dropped = 0;
        int compared = 0;
        for (int i = 0; i < kInputs; ++i) {
            const Input input = maker.next();
            const Outcome whole = parse(input.output, {});
            const QString broken = brokenRule(input.output, whole);
            QVERIFY2(
                broken.isEmpty(), qPrintable(QStringLiteral("input %1: %2").arg(i).arg(broken)));

            if (input.steps) {
                QList<Step> steps;
                for (const Event& event : whole.events) {
                    if (event.kind == 'S')
                        steps.append({ event.first, event.second });
                }
                QVERIFY2(steps == *input.steps, qPrintable(QString::number(i)));
                knownSteps += int(steps.size());
            }
            // The cuts come from the same generator as the inputs, so drawing more or fewer
            // numbers here changes every input that follows.
            const Outcome cut = parse(input.output, maker.cuts(input.output.size()));
            QVERIFY2(brokenRule(input.output, cut).isEmpty(), qPrintable(QString::number(i)));
            if (input.cutsCannotMatter) {
                QVERIFY2(cut == whole, qPrintable(QString::number(i)));
                ++compared;
            } else
                dropped += whole.messages.filter(QStringLiteral("was dropped")).size()
                    + cut.messages.filter(QStringLiteral("was dropped")).size();
        }
        // The run reached both known hops and lines dropped for their length.
        QVERIFY(knownSteps > kInputs);
        QVERIFY(dropped > 0);
        QVERIFY(compared > kInputs / 4);
    }

    // Found by the run above: a character whose bytes stop short, cut from what follows it
    // by the end of a portion, takes the next character with it. Whole, the same output
    // keeps it.
    void brokenCharacterAtTheEndOfAPortion()
    {
        const QByteArray output = "traceroute: \xE2:x\r";
        const Outcome whole = parse(output, {});
        // The text before the broken character is 12 bytes long, so a cut at 13 falls right behind
        // \xE2. That byte opens a character of three bytes, which the colon cannot continue.
        const Outcome cut = parse(output, { 13 });
        QCOMPARE(whole.events.size(), 1);
        QVERIFY(whole.events.first().first.endsWith(QStringLiteral(":x")));
        QCOMPARE(cut, whole);
    }
};

QTEST_GUILESS_MAIN(TestTraceRouteFuzz)
#include "tst_traceroute_fuzz.moc"
