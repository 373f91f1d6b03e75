#include "HopFilter.h"

#include "core/trace/Hop.h"

QString HopFilter::listedAddress(const QString& stepAddress, const Hop& hop)
{
    // The step names the first probe; when that one was lost, a later probe that answered
    // still puts the hop on the route.
    const QString address
        = stepAddress.contains(QLatin1Char('*')) ? hop.firstAnsweringAddress() : stepAddress;
    const bool accepted = !address.isEmpty() && !isPrivate(address)
        && address.compare(lastip, Qt::CaseInsensitive) != 0;
    if (!accepted)
        return {};
    lastip = address;
    return address;
}

bool HopFilter::isPrivate(const QString& address)
{
    return address.left(7).compare(QStringLiteral("192.168"), Qt::CaseInsensitive) == 0
        || address.left(3).compare(QStringLiteral("10."), Qt::CaseInsensitive) == 0;
}
