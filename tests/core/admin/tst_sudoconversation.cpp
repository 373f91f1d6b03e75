#include "core/admin/SudoConversation.h"

#include <QTest>

namespace {

using Event = SudoConversation::Event;
using Action = SudoConversation::Action;

const QByteArray kPrompt = QByteArrayLiteral("Password:TOKEN");
// The shell's own process; sudo and the commands run in other process groups.
constexpr qint64 kShell = 10;

// Plays one conversation: each step is "event => actions", the actions written as they come
// out, or "-" for none; "(held)" follows while the output waits for the window or the keyring.
//
// Events:  line TEXT | prompt off GROUP [more] | prompt on | prompt blind | typed GROUP |
//          not typed | keyring [known] [waited] | closed [known] [quitting] |
//          closed unusable: WHY | no sudo: WHY | stop
// "$P" stands for the prompt; "more": something came after it. The password is known while the
// row says so (it starts unknown): "known" on the keyring or the window gives one, and a
// ForgetPassword takes it away again, as the shell's store does.
class Player {
public:
    QString play(const QString& step)
    {
        const QString event = step.section(QStringLiteral(" => "), 0, 0);
        return render(m_conversation.on(parse(event)));
    }

    bool known = false;

private:
    Event parse(const QString& text)
    {
        const QString head = text.section(QLatin1Char(' '), 0, 0);
        const QString rest = text.section(QLatin1Char(' '), 1);
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (head == QLatin1String("line"))
            return Event::line(rest.toUtf8().replace("$P", kPrompt).replace("\\n", "\n"));
        if (head == QLatin1String("prompt")) {
            SudoTerminal terminal;
            terminal.shell = kShell;
            terminal.known = words.value(0) != QLatin1String("blind");
            terminal.echo = words.value(0) != QLatin1String("off");
            terminal.front
                = words.value(0) == QLatin1String("off") ? words.value(1).toLongLong() : kShell;
            return Event::prompt(terminal, !words.contains(QLatin1String("more")), known);
        }
        if (head == QLatin1String("typed"))
            return Event::typed(true, words.value(0).toLongLong());
        if (text == QLatin1String("not typed"))
            return Event::typed(false);
        if (words.contains(QLatin1String("known")))
            known = true;
        if (head == QLatin1String("keyring"))
            return Event::keyringRead(known, words.contains(QLatin1String("waited")));
        if (text.startsWith(QLatin1String("closed unusable: ")))
            return Event::windowClosed(false, text.section(QStringLiteral(": "), 1, -1));
        if (head == QLatin1String("closed"))
            return Event::windowClosed(words.contains(QLatin1String("quitting")));
        if (text.startsWith(QLatin1String("no sudo: ")))
            return Event::unusable(text.section(QStringLiteral(": "), 1, -1));
        if (head == QLatin1String("stop"))
            return Event::stopped();
        qFatal("unknown event in a row: %s", qPrintable(text));
    }

    QString render(const SudoConversation::Actions& actions)
    {
        QStringList out;
        for (const Action& action : actions) {
            switch (action.kind) {
            case Action::Kind::PassOn:
                out << QStringLiteral("pass ")
                        + QString::fromUtf8(QByteArray(action.text).replace(kPrompt, "$P"));
                break;
            case Action::Kind::Authenticated:
                out << QStringLiteral("authenticated");
                break;
            case Action::Kind::CommandDone:
                out << QStringLiteral("next");
                break;
            case Action::Kind::TypePassword:
                out << QStringLiteral("type");
                break;
            case Action::Kind::OpenWindow:
                out << QStringLiteral("window");
                break;
            case Action::Kind::ReadKeyring:
                out << QStringLiteral("keyring");
                break;
            case Action::Kind::LookAgain:
                out << QStringLiteral("look again");
                break;
            case Action::Kind::ForgetPassword:
                known = false;
                out << QStringLiteral("forget");
                break;
            case Action::Kind::Interrupt:
                // An interruption says why, in the log.
                out << QStringLiteral("interrupt ") + QString::fromUtf8(action.text)
                        + (action.message.isEmpty() ? QStringLiteral(" (no reason)") : QString());
                break;
            case Action::Kind::InterruptCharacter:
                out << QStringLiteral("^C");
                break;
            case Action::Kind::Resend:
                out << QStringLiteral("resend");
                break;
            case Action::Kind::Fail:
                out << QStringLiteral("fail ") + action.message;
                break;
            case Action::Kind::DiscardOutput:
                out << QStringLiteral("discard");
                break;
            case Action::Kind::ReadOn:
                out << QStringLiteral("read on");
                break;
            }
        }
        QString text = out.isEmpty() ? QStringLiteral("-") : out.join(QStringLiteral(", "));
        if (m_conversation.holdsOutput())
            text += QStringLiteral(" (held)");
        return text;
    }

    int m_tokens = 0;
    SudoConversation m_conversation { kPrompt,
        [this] { return QByteArrayLiteral("T") + QByteArray::number(++m_tokens); } };
};

} // namespace

class TestSudoConversation : public QObject {
    Q_OBJECT

private slots:
    void conversations_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("steps");

        // The stored password is right: typed once for the start-up line; a queued sudo after
        // "sudo -k" is another process and asks anew.
        QTest::newRow("accepted, and a queued sudo asks anew")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line \\nAUTHENTICATED => authenticated", "prompt off 30 => type",
                   "typed 30 => discard", "line 0 => pass 0", "line DONEXT => next" };
        QTest::newRow("no prompt at all (already root)")
            << false
            << QStringList {
                   "line echo AUTHENTICATED ; sudo -k => pass echo AUTHENTICATED ; sudo -k",
                   "line AUTHENTICATED => authenticated", "line ALLDONE => pass ALLDONE"
               };

        // Refusals, whatever sudo's words: typed once, then the window; the same sudo's next
        // prompt gets the window's password, once.
        QTest::newRow("one typo then the right password: Sorry, try again.")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line Sorry, try again. => forget, window (held)", "closed known => -",
                   "prompt off 20 => type", "typed 20 => discard",
                   "line AUTHENTICATED => authenticated" };
        QTest::newRow("refused with insults")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line Listen, broccoli brains, I don't have time to listen to this trash. "
                   "=> pass Listen, broccoli brains, I don't have time to listen to this trash.",
                   "prompt off 20 => forget, window (held)", "closed known => read on",
                   "prompt off 20 => type", "typed 20 => discard",
                   "line AUTHENTICATED => authenticated" };
        QTest::newRow("refused with badpass_message")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line Not that one => pass Not that one",
                   "prompt off 20 => forget, window (held)", "closed known => read on",
                   "prompt off 20 => type" };
        QTest::newRow("refused on a terminal that cannot be examined")
            << true
            << QStringList { "prompt blind => type", "typed -1 => discard",
                   "prompt blind => forget, window (held)" };

        // The prompt times out while the window is open: the password never goes to sh; the
        // line is interrupted, and sent again once the shell reads again.
        QTest::newRow("timed-out prompt, seen as a line")
            << false
            << QStringList { "prompt off 20 => keyring (held)", "keyring => window (held)",
                   "closed known => read on", "line $P => interrupt AGAINT1",
                   "line sudo: timed out reading password => pass sudo: timed out reading password",
                   "line DONEXT => -", "line echo AGAINT1 => -", "line \\nAGAINT1 => resend",
                   "prompt off 21 => type", "typed 21 => discard",
                   "line AUTHENTICATED => authenticated" };
        QTest::newRow("timed-out prompt, more came after it")
            << false
            << QStringList { "prompt off 20 more => keyring (held)",
                   "keyring known => interrupt AGAINT1, discard", "prompt off 20 => ^C, discard",
                   "line AGAINT1 => resend", "prompt off 21 => type" };
        QTest::newRow("sudo stops waiting while the password is typed")
            << true
            << QStringList { "prompt off 20 => type", "not typed => interrupt AGAINT1, discard",
                   "line AGAINT1 => resend", "prompt off 22 => type" };

        // The window closes without a password (or with one that cannot be typed, which the
        // shell does not count as known): nothing is typed, the line goes out again.
        QTest::newRow("window closed at the start-up line, sudo ends by the signal")
            << false
            << QStringList { "prompt off 20 => keyring (held)", "keyring => window (held)",
                   "closed => read on", "prompt off 20 => keyring (held)",
                   "keyring => interrupt AGAINT1, discard", "line ^C => pass ^C",
                   "line AGAINT1 => resend", "prompt off 21 => keyring (held)",
                   "keyring => window (held)", "closed known => read on", "prompt off 21 => type" };
        QTest::newRow("window closed at a queued command, the line goes on")
            << false
            << QStringList { "line AUTHENTICATED => authenticated",
                   "prompt off 30 => keyring (held)", "keyring => window (held)",
                   "closed => read on", "prompt off 30 => keyring (held)",
                   "keyring => interrupt AGAINT1, discard",
                   "line sudo: a password is required => pass sudo: a password is required",
                   "line DONEXT => -", "line Sorry, try again. => -", "line AGAINT1 => resend",
                   "line DONEXT => next" };
        QTest::newRow("keyring answers later")
            << false
            << QStringList { "prompt off 20 => keyring (held)",
                   "keyring known waited => look again", "prompt off 20 => type" };
        QTest::newRow("quitting while the window is open")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line Sorry, try again. => forget, window (held)", "closed quitting => -" };

        // sudo may not be used at all: the shell ends with the reason, and acts on nothing more.
        QTest::newRow("not in sudoers")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line \\nalice is not in the sudoers file.  This incident will be reported. "
                   "=> fail This account may not use sudo: alice is not in the sudoers file.  "
                   "This incident will be reported.",
                   "line AUTHENTICATED => -", "line DONEXT => -" };
        QTest::newRow("the window finds the account refused")
            << false
            << QStringList { "prompt off 20 => keyring (held)", "keyring => window (held)",
                   "closed unusable: This account may not use sudo: no => fail This account may "
                   "not use sudo: no" };
        QTest::newRow("no sudo") << false
                                 << QStringList { "no sudo: there is no sudo on the search path => "
                                                  "fail there is no sudo on the search path",
                                        "no sudo: again => -", "line AUTHENTICATED => -" };
        QTest::newRow("refusal words once sudo has accepted are a command's")
            << true
            << QStringList { "line AUTHENTICATED => authenticated",
                   "line bob is not in the sudoers file. => pass bob is not in the sudoers file." };

        // A command written while sudo still holds the terminal went to sudo. Each marker
        // gives the next command to the shell's queue, never to the terminal; what a command
        // still prints meanwhile is its own, and a second sudo of the line asks anew.
        QTest::newRow("command written while sudo still holds the terminal")
            << true
            << QStringList { "prompt off 20 => type", "typed 20 => discard",
                   "line AUTHENTICATED => authenticated", "line late output => pass late output",
                   "prompt off 21 => type", "typed 21 => discard", "line DONEXT => next" };

        // A prompt's text printed with the echo on is no prompt; once its line ends, it is an
        // ordinary line.
        QTest::newRow("a command prints the prompt's text")
            << true
            << QStringList { "line AUTHENTICATED => authenticated", "prompt on => -",
                   "line $P => pass $P", "line DONEXT => next" };
        QTest::newRow("stopped: the interrupted line is not sent again")
            << true
            << QStringList { "prompt off 20 => type", "not typed => interrupt AGAINT1, discard",
                   "stop => -", "line AGAINT1 => pass AGAINT1" };
    }

    void conversations()
    {
        QFETCH(bool, known);
        QFETCH(QStringList, steps);
        Player player;
        player.known = known;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString step = steps.at(i);
            QVERIFY2(step.contains(QStringLiteral(" => ")), qPrintable(step));
            const QString expected = step.section(QStringLiteral(" => "), 1);
            const QString got = player.play(step);
            QVERIFY2(got == expected,
                qPrintable(QStringLiteral("step %1, %2\n  got:      %3\n  expected: %4")
                               .arg(i + 1)
                               .arg(step.section(QStringLiteral(" => "), 0, 0), got, expected)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSudoConversation)
#include "tst_sudoconversation.moc"
