/*
 * Builds a line of network namespaces joined by veth pairs, client, routers, destination, so that
 * a route can be traced without a real network. The constructor only fixes the names; build()
 * makes the namespaces, addresses and routes through ip, sysctl and nft, and destroy() or the
 * destructor removes them. Between enterClient() and leaveClient() the calling thread, and
 * processes started from it, live in the client's namespace. All addresses are worked out from a
 * link's index by linkAddress(), so the configuration and the hops a test expects cannot drift
 * apart.
 */
#include "RouterChain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kCommandTimeoutMs = 20000;
// Each link is a /30 inside one /24, which leaves room for this many links.
constexpr int kMaxLinks = 63;
// ip netns keeps one file here for each named namespace; the code lists them, tests for them and
// opens them to enter one.
const QString kNetnsFolder = QStringLiteral("/run/netns");
// Followed by the process id and the chain's number, as in "hstest-4711-0-r1". removeLeftovers()
// takes the id from between the first two dashes, so this prefix may hold no further dash.
const QString kPrefixBase = QStringLiteral("hstest-");
// Interface names inside every namespace: toward the client and toward the destination.
const QString kPrevious = QStringLiteral("hs-prev");
const QString kNext = QStringLiteral("hs-next");

// Keeps the names of several chains in one process apart.
std::atomic<int> g_chainsMade { 0 };

// ip, sysctl and nft live in sbin, which a test's PATH may lack.
QString findTool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(name,
            { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                QStringLiteral("/bin") });
    }
    return path;
}

// Runs a tool to its end with input on its standard input; only a normal exit with code 0 counts
// as success. On failure *error gets the command line and the reason, so error must not be null.
bool run(const QString& tool, const QStringList& arguments, const QByteArray& input, QString* error)
{
    const QString program = findTool(tool);
    const QString commandLine = tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (program.isEmpty()) {
        *error = QStringLiteral("%1 is not installed").arg(tool);
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kCommandTimeoutMs)) {
        *error = QStringLiteral("%1: %2").arg(commandLine, process.errorString());
        return false;
    }
    process.write(input);
    // Tells a tool that reads its commands from "-" that they are complete; without it ip or nft
    // would wait for more until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("%1: did not finish").arg(commandLine);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray output = process.readAllStandardError() + process.readAllStandardOutput();
        const QString why = QString::fromLocal8Bit(output).trimmed();
        *error = QStringLiteral("%1: %2").arg(commandLine, why);
        return false;
    }
    return true;
}

// Runs ip commands, one a line, in the named namespace or, with none named, in the root one.
// With force, ip goes on past a failing line.
bool ipBatch(const QString& name, const QByteArray& commands, bool force, QString* error)
{
    QStringList arguments;
    if (!name.isEmpty())
        arguments << QStringLiteral("-n") << name;
    if (force)
        arguments << QStringLiteral("-force");
    arguments << QStringLiteral("-batch") << QStringLiteral("-");
    return run(QStringLiteral("ip"), arguments, commands, error);
}

// The tool is passed as a full path because ip netns exec would look only in PATH. build() has
// made sure beforehand that the tool exists.
bool runIn(const QString& name, const QString& tool, const QStringList& arguments,
    const QByteArray& input, QString* error)
{
    const QStringList prefix { QStringLiteral("netns"), QStringLiteral("exec"), name,
        findTool(tool) };
    return run(QStringLiteral("ip"), prefix + arguments, input, error);
}

// Reads errno at the time of the call, so it belongs directly after the system call that failed.
QString errnoText(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, qt_error_string(errno));
}

// Signal 0 is not delivered and only tests whether the process exists. A process of another user
// gives EPERM and so counts as alive. Ids of 0 and below would address process groups, hence the
// first test.
bool processEnded(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Namespaces named after a process that has ended were left by a test that was killed before
// it could clean up, and ones with this chain's own prefix by an earlier process that had the
// same id; nobody else can own either.
void removeLeftovers(const QString& ownPrefix)
{
    const QStringList pattern { kPrefixBase + QStringLiteral("*") };
    QByteArray commands;
    for (const QString& name : QDir(kNetnsFolder).entryList(pattern, QDir::Files)) {
        bool ok = false;
        // "hstest-4711-0-r1" gives 4711.
        const qint64 owner = name.section(QLatin1Char('-'), 1, 1).toLongLong(&ok);
        if ((ok && processEnded(owner)) || name.startsWith(ownPrefix))
            commands += "netns del " + name.toUtf8() + '\n';
    }
    // This is only tidying up, so a failure is not reported. If it leaves a name in the way,
    // build() fails on adding it.
    QString ignored;
    if (!commands.isEmpty())
        ipBatch({}, commands, true, &ignored);
}

} // namespace

RouterChain::RouterChain(const QList<Hop>& hops)
    : m_hops(hops)
    , m_prefix(QStringLiteral("%1%2-%3-")
                   .arg(kPrefixBase)
                   .arg(QCoreApplication::applicationPid())
                   .arg(g_chainsMade++))
{
}

RouterChain::~RouterChain()
{
    destroy();
}

QStringList RouterChain::routerNamespaces() const
{
    QStringList names;
    // Names count from 1, so "r1" belongs to m_hops.at(0).
    for (qsizetype i = 0; i < m_hops.size(); ++i)
        names.append(m_prefix + QStringLiteral("r%1").arg(i + 1));
    return names;
}

// The position in this list is the node's number as nodeCommands() uses it: the client is 0 and
// the destination is last. build() depends on this order.
QStringList RouterChain::namespaces() const
{
    return QStringList { clientNamespace() } + routerNamespaces()
        + QStringList { destinationNamespace() };
}

QString RouterChain::linkAddress(int index, bool towardDestination) const
{
    const int host = towardDestination ? 2 : 1;
    if (index >= m_hops.size())
        return QStringLiteral("198.51.100.%1").arg(4 * index + host);
    switch (m_hops.at(index)) {
    case Hop::Public:
        return QStringLiteral("203.0.113.%1").arg(4 * index + host);
    // The index goes into the third number here, so each of these links has a /24 to itself and
    // its hosts are always 1 and 2.
    case Hop::Private10:
        return QStringLiteral("10.0.%1.%2").arg(index).arg(host);
    case Hop::Silent:
        break;
    }
    // Never printed, so from a range of its own that no test looks for.
    return QStringLiteral("192.0.2.%1").arg(4 * index + host);
}

QString RouterChain::linkSubnet(int index) const
{
    const QString first = linkAddress(index, false);
    const qsizetype lastDot = first.lastIndexOf(QLatin1Char('.'));
    const int network = first.mid(lastDot + 1).toInt() - 1;
    return first.left(lastDot + 1) + QString::number(network) + QStringLiteral("/30");
}

QString RouterChain::destination() const
{
    return linkAddress(static_cast<int>(m_hops.size()), true);
}

// What a trace should show, nearest hop first: each router by its end toward the client, "*" for
// one that never answers, then the destination.
QStringList RouterChain::hopAddresses() const
{
    QStringList addresses;
    for (int i = 0; i < m_hops.size(); ++i)
        addresses.append(m_hops.at(i) == Hop::Silent ? QStringLiteral("*") : linkAddress(i, true));
    addresses.append(destination());
    return addresses;
}

QString RouterChain::clientAddress() const
{
    return linkAddress(0, false);
}

// Node 0 is the client, 1 to n the routers and n + 1 the destination; link i joins node i to
// node i + 1. Every node gets a route to every link it is not on, through its neighbour on
// that side, so nothing is ever routed out of the chain.
QStringList RouterChain::nodeCommands(int node) const
{
    // With n routers the links are 0 to n, so the last link's index equals the number of routers.
    const int lastLink = static_cast<int>(m_hops.size());
    QStringList commands { QStringLiteral("link set dev lo up") };
    if (node > 0) {
        commands
            << QStringLiteral("addr add %1/30 dev %2").arg(linkAddress(node - 1, true), kPrevious)
            << QStringLiteral("link set dev %1 up").arg(kPrevious);
    }
    if (node <= lastLink) {
        commands << QStringLiteral("addr add %1/30 dev %2").arg(linkAddress(node, false), kNext)
                 << QStringLiteral("link set dev %1 up").arg(kNext);
    }
    // With two routers, node 1 is on links 0 and 1 and gets a route only to link 2, through the
    // near end of router 2. Node 3, the destination, gets routes to links 0 and 1 through router
    // 2. Links the node is on are skipped, because the kernel adds their routes along with the
    // address.
    for (int link = 0; link <= lastLink; ++link) {
        if (link < node - 1) {
            commands << QStringLiteral("route add %1 via %2 dev %3")
                            .arg(linkSubnet(link), linkAddress(node - 1, false), kPrevious);
        } else if (link > node) {
            commands << QStringLiteral("route add %1 via %2 dev %3")
                            .arg(linkSubnet(link), linkAddress(node, true), kNext);
        }
    }
    return commands;
}

// Makes the whole chain or nothing: a failing step removes the namespaces made so far and leaves
// its reason in *error. The checks that need no rights come first, before anything in the system
// is touched.
bool RouterChain::build(QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (m_built) {
        *error = QStringLiteral("the chain is built already");
        return false;
    }
    // One link more than routers. The highest index, 62, gives 4 * 62 + 2 = 250, which still fits
    // the last number of an address.
    if (m_hops.size() + 1 > kMaxLinks) {
        *error = QStringLiteral("a chain holds at most %1 routers").arg(kMaxLinks - 1);
        return false;
    }
    QList<std::pair<QString, QString>> tools { { QStringLiteral("ip"), QStringLiteral("iproute2") },
        { QStringLiteral("sysctl"), QStringLiteral("procps") } };
    // nft is asked for only when something has to be silent, so other chains work without it.
    if (m_hops.contains(Hop::Silent) || m_destinationSilent)
        tools.append({ QStringLiteral("nft"), QStringLiteral("nftables") });
    for (const auto& [tool, package] : tools) {
        if (findTool(tool).isEmpty()) {
            *error = QStringLiteral("needs %1 (Debian package %2)").arg(tool, package);
            return false;
        }
    }
    removeLeftovers(m_prefix);

    const QStringList names = namespaces();
    const qsizetype last = names.size() - 1;
    QByteArray topology;
    for (const QString& name : names)
        topology += "netns add " + name.toUtf8() + '\n';
    // Both ends are made inside their namespaces, so no interface ever appears in the root one.
    for (qsizetype link = 0; link < last; ++link) {
        topology += QStringLiteral("link add %1 netns %2 type veth peer name %3 netns %4\n")
                        .arg(kNext, names.at(link), kPrevious, names.at(link + 1))
                        .toUtf8();
    }
    // The names are removed whether or not they were reached, as removeNamespaces() skips those
    // that do not exist. It keeps its own error text, so the reason for the failure stays in
    // *error.
    const auto fail = [&] {
        removeNamespaces(names);
        return false;
    };
    if (!ipBatch({}, topology, false, error))
        return fail();

    // Linux limits ICMP errors per peer and in total; a test needs every probe answered.
    const QStringList answerAll { QStringLiteral("-q"), QStringLiteral("-w"),
        QStringLiteral("net.ipv4.icmp_ratelimit=0"), QStringLiteral("net.ipv4.icmp_ratemask=0") };
    // Drops only what the router itself sends. Packets it passes on go through the forward hook
    // and not through output, so the answers of routers behind it still reach the client.
    const QByteArray dropTimeExceeded = "table ip hopscope_silent {\n"
                                        "  chain output {\n"
                                        "    type filter hook output priority 0; policy accept;\n"
                                        "    icmp type time-exceeded drop\n"
                                        "  }\n"
                                        "}\n";
    // Drops the probes to traceroute's usual UDP ports before the destination can answer them with
    // "port unreachable".
    const QByteArray dropProbes = "table ip hopscope_silent {\n"
                                  "  chain input {\n"
                                  "    type filter hook input priority 0; policy accept;\n"
                                  "    udp dport 33434-33534 drop\n"
                                  "  }\n"
                                  "}\n";
    for (qsizetype node = 0; node <= last; ++node) {
        const QString& name = names.at(node);
        const QStringList commands = nodeCommands(static_cast<int>(node));
        if (!ipBatch(name, commands.join(QLatin1Char('\n')).toUtf8() + '\n', false, error))
            return fail();
        // The client only sends probes, so it neither forwards nor needs its answers unlimited.
        if (node == 0)
            continue;
        const bool router = node < last;
        const QStringList settings = router
            ? answerAll + QStringList { QStringLiteral("net.ipv4.ip_forward=1") }
            : answerAll;
        if (!runIn(name, QStringLiteral("sysctl"), settings, {}, error))
            return fail();
        // Node 1 is the first router, hence the - 1.
        if (router && m_hops.at(node - 1) == Hop::Silent
            && !runIn(name, QStringLiteral("nft"), { QStringLiteral("-f"), QStringLiteral("-") },
                dropTimeExceeded, error))
            return fail();
        if (!router && m_destinationSilent
            && !runIn(name, QStringLiteral("nft"), { QStringLiteral("-f"), QStringLiteral("-") },
                dropProbes, error))
            return fail();
    }
    // Set only once everything stands, so after a failure build() can be called again.
    m_built = true;
    return true;
}

// Deleting a namespace also takes its veth ends and, with them, their peers, so the links need no
// clearing of their own. With force, one failing deletion does not keep the others from being
// made.
void RouterChain::removeNamespaces(const QStringList& names)
{
    QByteArray commands;
    for (const QString& name : names) {
        if (QFileInfo::exists(kNetnsFolder + QLatin1Char('/') + name))
            commands += "netns del " + name.toUtf8() + '\n';
    }
    QString error;
    if (!commands.isEmpty() && !ipBatch({}, commands, true, &error))
        qWarning("RouterChain: %s", qPrintable(error));
}

// The namespace is left first, so that the calling thread is not still inside one whose name is
// being deleted. Calling this again, or without a successful build(), removes nothing.
void RouterChain::destroy()
{
    leaveClient();
    if (!m_built)
        return;
    removeNamespaces(namespaces());
    m_built = false;
}

// Switches only the calling thread, as setns() does; other threads stay where they are. It needs
// the rights to change namespaces, and leaveClient() must later be called from the same thread.
bool RouterChain::enterClient(QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!m_built) {
        *error = QStringLiteral("the chain is not built");
        return false;
    }
    if (inClient()) {
        *error = QStringLiteral("already in the client namespace");
        return false;
    }
    // thread-self and not self, because /proc/self shows the main thread's namespace. The open
    // descriptor is the way back, and O_CLOEXEC keeps it out of the programs a test starts.
    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        *error = errnoText(QStringLiteral("cannot open this thread's network namespace"));
        return false;
    }
    const QString path = kNetnsFolder + QLatin1Char('/') + clientNamespace();
    const int client = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (client < 0) {
        *error = errnoText(QStringLiteral("cannot open %1").arg(path));
        ::close(original);
        return false;
    }
    const bool entered = ::setns(client, CLONE_NEWNET) == 0;
    // The text is made before client is closed, since close() may change errno.
    if (!entered)
        *error = errnoText(QStringLiteral("cannot enter %1").arg(clientNamespace()));
    ::close(client);
    if (!entered) {
        ::close(original);
        return false;
    }
    // Stored only after the switch has succeeded, so a failed attempt leaves the object as it was.
    m_originalNamespace = original;
    m_enteredThread = QThread::currentThreadId();
    return true;
}

void RouterChain::leaveClient()
{
    if (!inClient())
        return;
    // setns() below moves the thread that calls it, so the one that entered would stay in the
    // client's namespace.
    if (QThread::currentThreadId() != m_enteredThread)
        qWarning("RouterChain: the client namespace is left from another thread than entered it");
    if (::setns(m_originalNamespace, CLONE_NEWNET) != 0) {
        const QString why = errnoText(QStringLiteral("cannot go back to the original namespace"));
        qWarning("RouterChain: %s", qPrintable(why));
    }
    ::close(m_originalNamespace);
    m_originalNamespace = -1;
    m_enteredThread = nullptr;
}
