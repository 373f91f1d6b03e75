#include "GeographicSocket.h"

#include "core/base/ErrorConvention.h"
#include "core/geo/GeoSourceFactory.h"

#include <QTcpSocket>
#include <QUrl>

#include <array>

using namespace gBrindlewickGlobals;

namespace {

constexpr qsizetype kLabelWidth = 15;

// The text of view from the 1-based position, empty beyond its end.
QStringView from(QStringView view, qsizetype position)
{
    const qsizetype start = qMax<qsizetype>(position, 1) - 1;
    return start >= view.size() ? QStringView() : view.mid(start);
}

// The first count characters of view, empty for a count of 0 or less.
QStringView first(QStringView view, qsizetype count)
{
    return count <= 0 ? QStringView() : view.left(count);
}

// The 1-based position of what in view, ignoring case; 0 when it is not there.
qsizetype position(QStringView view, QStringView what)
{
    return view.indexOf(what, 0, Qt::CaseInsensitive) + 1;
}

} // namespace

GeographicSocket::GeographicSocket(const QString& host, quint16 port, QObject* parent)
    : GeoSource(parent)
    , m_host(host)
    , m_port(port)
    , m_socket(new QTcpSocket(this))
{
    m_connectTimer.setSingleShot(true);
    m_lookupTimer.setSingleShot(true);
    connect(m_socket, &QTcpSocket::connected, this, &GeographicSocket::Connected);
    connect(m_socket, &QTcpSocket::readyRead, this, &GeographicSocket::DataAvailable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &GeographicSocket::Error);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        Guarded(CatchWay::Silent, "GS/CT", [&] {
            if (!busy || m_attemptOpen)
                return;
            if (m_moveOn)
                startNextLookup();
            else
                makeconnection();
        });
    });
    connect(&m_lookupTimer, &QTimer::timeout, this, [this] {
        Guarded(CatchWay::Silent, "GS/LT", [&] {
            // Out of time, with an attempt under way or a retry waiting: this address is given
            // up, never tried again.
            if (m_moveOn || (!m_attemptOpen && !m_connectTimer.isActive()))
                return;
            if (!busy)
                dropAttempt();
            else
                giveUp();
        });
    });
}

GeographicSocket::~GeographicSocket()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void GeographicSocket::QueueLocation(const QString& address)
{
    Guarded(CatchWay::Silent, "GS/QL", [&] {
        locations.append(address);
        if (!busy)
            startNextLookup();
    });
}

void GeographicSocket::Close()
{
    Guarded(CatchWay::Silent, "GS/C", [&] {
        ++m_attempt;
        dropAttempt();
    });
}

QByteArray GeographicSocket::request(const QString& address)
{
    // Dots, colons, letters and digits stay as they are, so an IPv4 or IPv6 address goes out
    // unchanged; a blank, a line break or a '%' cannot start a header or a second request.
    return QByteArrayLiteral("GET /perl/netgeo.cgi?target=")
        + QUrl::toPercentEncoding(address, QByteArrayLiteral(":"))
        + QByteArrayLiteral(" HTTP/1.0\r\n\r\n");
}

GeoLocation GeographicSocket::parseReply(const QString& reply)
{
    static const std::array<QString, 6> labels = {
        QStringLiteral("TARGET:        "),
        QStringLiteral("CITY:          "),
        QStringLiteral("STATE:         "),
        QStringLiteral("COUNTRY:       "),
        QStringLiteral("LAT:           "),
        QStringLiteral("LONG:          "),
    };
    static const QString br = QStringLiteral("<br>");

    GeoLocation location;
    std::array<QString*, 6> values = { &location.target, &location.city, &location.state,
        &location.country, &location.latitude, &location.longitude };

    // Without a "TARGET:" the whole text is read.
    QStringView text = from(reply, position(reply, u"TARGET:"));
    text = first(text, position(text, u"</BODY>") - 1);
    qsizetype r = position(text, br);
    QStringView line = first(text, r - 1);
    while (!line.isEmpty()) {
        const QStringView head = first(line, kLabelWidth);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (head.compare(labels[i], Qt::CaseInsensitive) == 0)
                *values[i] = from(line, kLabelWidth + 1).toString();
        }
        // Each line ends in "<br>" and one more character.
        text = from(text, r + 5);
        r = position(text, br);
        line = first(text, r - 1);
    }
    return location;
}

void GeographicSocket::setLookupTimeout(int milliseconds)
{
    m_lookupTimeoutMs = milliseconds;
}

void GeographicSocket::makeconnection()
{
    m_connectTimer.stop();
    m_socket->abort();
    ++m_attempt;
    // A broken attempt's text would otherwise be read ahead of the next reply.
    html.clear();
    m_decoder.resetState();
    m_endSearchFrom = 0;
    busy = true;
    m_attemptOpen = true;
    // Last: a connection that fails at once reports its error from inside this call.
    m_socket->connectToHost(m_host, m_port);
}

QString GeographicSocket::getnextlocation()
{
    return GuardedValue(CatchWay::Silent, "GS/GNL", QString(),
        [&] { return locations.isEmpty() ? QString() : locations.takeFirst(); });
}

void GeographicSocket::processhtml()
{
    Guarded(CatchWay::Silent, "GS/PH", [&] {
        const GeoLocation location = parseReply(html);
        html.clear();
        emit GotLocation(location.target, location.city, location.state, location.country,
            location.latitude, location.longitude);
    });
}

void GeographicSocket::Connected()
{
    Guarded(CatchWay::Silent, "GS/Co", [&] {
        if (!m_attemptOpen)
            return;
        if (!busy) {
            dropAttempt();
            return;
        }
        m_socket->write(request(currentlocation));
    });
}

void GeographicSocket::DataAvailable()
{
    Guarded(CatchWay::Silent, "GS/DA", [&] {
        if (!m_attemptOpen)
            return;
        if (!busy) {
            dropAttempt();
            return;
        }
        gatherReply();
    });
}

void GeographicSocket::Error(QAbstractSocket::SocketError error)
{
    Guarded(CatchWay::Silent, "GS/E", [&] {
        if (!m_attemptOpen)
            return;
        if (!busy) {
            dropAttempt();
            return;
        }
        // An HTTP/1.0 server closes the connection after its reply: the normal end, once
        // the reply is whole.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            gatherReply();
            if (!m_attemptOpen)
                return;
        }
        attemptFailed();
    });
}

void GeographicSocket::startNextLookup()
{
    m_moveOn = false;
    m_failures = 0;
    currentlocation = getnextlocation();
    m_lookupTimer.start(m_lookupTimeoutMs);
    makeconnection();
}

void GeographicSocket::gatherReply()
{
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    html += m_decoder.decode(chunk);
    // The end may have come split across two chunks.
    const qsizetype searchFrom = qMin(m_endSearchFrom, html.size());
    if (html.indexOf(u"</html>", searchFrom, Qt::CaseInsensitive) >= 0) {
        endAttempt();
        return;
    }
    m_endSearchFrom = qMax<qsizetype>(0, html.size() - 6);
    if (html.size() > kDefaultReplyLimit)
        attemptFailed();
}

void GeographicSocket::endAttempt()
{
    m_attemptOpen = false;
    m_lookupTimer.stop();
    m_failures = 0;
    const quint64 attempt = m_attempt;
    processhtml();
    // The receiver may have closed this object or started the next lookup itself.
    if (attempt != m_attempt)
        return;
    m_socket->abort();
    busy = false;
    if (!locations.isEmpty())
        moveOn();
}

void GeographicSocket::attemptFailed()
{
    m_attemptOpen = false;
    m_socket->abort();
    ++m_failures;
    if (m_failures <= kRetries) {
        const int delay = kFirstRetryDelayMs << (m_failures - 1);
        // The lookup time goes on through the wait; a retry it would cut short is not made.
        if (m_lookupTimer.remainingTime() > delay) {
            m_connectTimer.start(delay);
            return;
        }
    }
    giveUp();
}

void GeographicSocket::giveUp()
{
    m_attemptOpen = false;
    m_connectTimer.stop();
    m_lookupTimer.stop();
    m_socket->abort();
    m_failures = 0;
    html.clear();
    // This address gets no answer; its row stays without a location.
    const quint64 attempt = m_attempt;
    Guarded(CatchWay::Silent, "GS/NA", [&] { emit NoAnswer(currentlocation); });
    // The receiver may have closed this object or started the next lookup itself.
    if (attempt != m_attempt)
        return;
    busy = false;
    if (!locations.isEmpty())
        moveOn();
}

void GeographicSocket::moveOn()
{
    // Connecting again from inside a socket's own handler is not safe: the next lookup starts
    // from the event loop, busy all the while.
    busy = true;
    m_moveOn = true;
    m_connectTimer.start(0);
}

void GeographicSocket::dropAttempt()
{
    m_attemptOpen = false;
    m_moveOn = false;
    m_connectTimer.stop();
    m_lookupTimer.stop();
    m_socket->abort();
}

GeoSource* hopscope_make_netgeo_source(const QString& host, quint16 port, QObject* parent)
{
    return new GeographicSocket(host, port, parent);
}
