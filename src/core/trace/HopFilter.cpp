#include "HopFilter.h"

bool HopFilter::accept(const QString& address)
{
    const bool accepted
        = address.left(7).compare(QStringLiteral("192.168"), Qt::CaseInsensitive) != 0
        && address.left(3).compare(QStringLiteral("10."), Qt::CaseInsensitive) != 0
        && !address.contains(QLatin1Char('*'))
        && address.compare(lastip, Qt::CaseInsensitive) != 0;
    if (accepted)
        lastip = address;
    return accepted;
}
