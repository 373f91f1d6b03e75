#pragma once

#include "OwnerIndexAddress.h"
#include "core/base/Expected.h"

#include <QString>
#include <QtGlobal>

// The owner index: the owners (AS number and organisation) of the ranges of IPv4 and IPv6
// addresses, in one file of fixed-width little-endian records that OwnerDatabase searches,
// read whole or on demand. Built from the CSV files of @ip-location-db/asn.
//
//   header (160 bytes), at the offsets in Field: the magic "HSOWNERS", the format version and
//     the header size (uint32), the file size (uint64), the numbers of IPv4 and IPv6 ranges
//     (uint32), the offsets of the six range sections and of the strings and the size of the
//     strings (uint64), and the data version (64 bytes of UTF-8, NUL-padded, at least one NUL)
//   for IPv4, then for IPv6:
//     top summary: the start of every kFanout²-th range
//     summary: the start of every kFanout-th range
//     ranges, sorted and disjoint: start, end (inclusive), AS number, organisation
//   strings: each organisation once, as its length in bytes (uint16) and its UTF-8 bytes; a
//     range's organisation is the offset of its string from the start of this table
// An IPv4 address is a uint32, an IPv6 address its upper and lower halves (uint64 each); AS
// number and organisation are uint32. The range sections start on 4096-byte boundaries.
//
// A lookup is a binary search in the top summary (a few kilobytes, which stay in the cache),
// then in kFanout entries of the summary and in kFanout ranges: it reads a few cache lines of
// two pages and one string.
namespace OwnerIndex {

inline constexpr char kMagic[8] = { 'H', 'S', 'O', 'W', 'N', 'E', 'R', 'S' };
inline constexpr quint32 kFormatVersion = 1;
inline constexpr quint32 kHeaderSize = 160;
inline constexpr qsizetype kDataVersionSize = 64;
inline constexpr quint32 kFanout = 16;
inline constexpr quint32 kIpv4AddressSize = 4;
inline constexpr quint32 kIpv6AddressSize = 16;
inline constexpr quint32 kIpv4RecordSize = 2 * kIpv4AddressSize + 8;
inline constexpr quint32 kIpv6RecordSize = 2 * kIpv6AddressSize + 8;

// Where the header keeps each field.
namespace Field {
inline constexpr qsizetype kFormatVersion = 8;
inline constexpr qsizetype kHeaderSize = 12;
inline constexpr qsizetype kFileSize = 16;
inline constexpr qsizetype kIpv4Count = 24;
inline constexpr qsizetype kIpv6Count = 28;
inline constexpr qsizetype kIpv4TopSummary = 32;
inline constexpr qsizetype kIpv4Summary = 40;
inline constexpr qsizetype kIpv4Ranges = 48;
inline constexpr qsizetype kIpv6TopSummary = 56;
inline constexpr qsizetype kIpv6Summary = 64;
inline constexpr qsizetype kIpv6Ranges = 72;
inline constexpr qsizetype kStrings = 80;
inline constexpr qsizetype kStringsSize = 88;
inline constexpr qsizetype kDataVersion = 96;
} // namespace Field

// The names of the files in the owners folder: tools/fetch_asn.sh puts the CSV files and the
// version stamp there, the build adds the index.
inline constexpr char kFolderName[] = "owners";
inline constexpr char kIndexFileName[] = "owners.idx";
inline constexpr char kIpv4CsvName[] = "asn-ipv4.csv";
inline constexpr char kIpv6CsvName[] = "asn-ipv6.csv";
inline constexpr char kVersionFileName[] = "asn.version";

// Builds the index at indexFile from the two CSV files (range start, range end, AS number,
// organisation; addresses as text), with dataVersion in its header. Where ranges overlap, the
// one that starts later holds the addresses they share; neighbouring ranges of the same owner
// become one. The file is replaced atomically; on failure it is left as it was and the
// failure says why (the file and line of a bad line).
Expected<void> build(const QString& ipv4Csv, const QString& ipv6Csv, const QString& indexFile,
    const QString& dataVersion);

} // namespace OwnerIndex
