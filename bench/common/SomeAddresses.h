#pragma once

#include <QStringList>
#include <QtGlobal>

// count addresses spread over the whole space of IPv4, or of IPv6 within 2000::/3, where the
// allocated addresses are; the same for the same seed on every run.
QStringList someAddresses(bool ipv6, int count, quint32 seed = 12345);
