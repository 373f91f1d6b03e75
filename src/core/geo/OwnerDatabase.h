#pragma once

#include "core/base/Expected.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The network that owns an address: its AS number and the organisation's name.
struct Owner {
    quint32 asNumber = 0;
    QString organisation;
};

// The offline owner database: the index that OwnerIndex::build made, mapped into memory and
// searched in place, so opening it reads only its header and a lookup only the pages it needs.
class OwnerDatabase {
public:
    explicit OwnerDatabase(const QString& indexFile);
    ~OwnerDatabase();
    Q_DISABLE_COPY_MOVE(OwnerDatabase)

    // Whether the database can answer, or why it cannot (missing, unreadable, damaged).
    const Expected<void>& availability() const { return m_availability; }
    // The owner of address (IPv4 or IPv6 text); nothing when no range holds it, when it is no
    // address or when the database is unavailable.
    std::optional<Owner> lookup(const QString& address) const;
    // The version of the data the index was built from (the npm package's version).
    QString dataVersion() const;

    // The index to use: the user's copy (data/current/owners/owners.idx in the user's data
    // folder, see GeoDatabase::userDataFolder) when it opens, else the installed one.
    static QString defaultIndexFile();
    // The installed index: owners/owners.idx in the Resources folder.
    static QString installedIndexFile();
    // The user's copy, whether or not it exists.
    static QString userIndexFile();

private:
    // The sections of one address family in the mapped file.
    struct Family {
        quint64 count = 0;
        const uchar* topSummary = nullptr;
        const uchar* summary = nullptr;
        const uchar* ranges = nullptr;
    };

    Expected<void> open(const QString& indexFile);
    std::optional<Owner> lookupIpv4(quint32 address) const;
    std::optional<Owner> lookupIpv6(quint64 high, quint64 low) const;
    Owner ownerAt(const uchar* asNumberAndOrganisation) const;

    Expected<void> m_availability;
    QString m_dataVersion;
    const uchar* m_map = nullptr;
    qsizetype m_mapSize = 0;
    Family m_ipv4;
    Family m_ipv6;
    const uchar* m_strings = nullptr;
    quint64 m_stringsSize = 0;
};
