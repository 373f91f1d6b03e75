#pragma once

// What the owner index's CSV reader gives its writer; not for use outside OwnerIndex*.cpp.
#include "core/base/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace OwnerIndex {

__extension__ using Uint128 = unsigned __int128;

// A CSV file is read this many bytes at a time; a line may be at most kLongestCsvLine long.
inline constexpr qsizetype kCsvPieceSize = 1 << 20;
inline constexpr qsizetype kLongestCsvLine = 64 * 1024;

// One range of addresses (IPv4 as quint32, IPv6 as Uint128) and its owner.
template <typename Value> struct Range {
    Value start = 0;
    Value end = 0;
    quint32 asNumber = 0;
    quint32 organisation = 0;
};

// The organisations, each once, as the string table of the index.
class Strings {
public:
    // The offset of organisation in the table, added when it is new; false when the table
    // cannot hold it.
    bool add(QByteArrayView organisation, quint32* offset);
    const QByteArray& table() const { return m_table; }

private:
    QHash<QByteArray, quint32> m_offsets;
    QByteArray m_table;
};

// Reads one CSV file of ranges of one family (ipv6 or not), their organisations into strings;
// a failure says why (the file and line of a bad line).
template <typename Value>
Expected<std::vector<Range<Value>>> readCsv(const QString& path, bool ipv6, Strings* strings);

} // namespace OwnerIndex
