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

// The offline owner database: the index that OwnerIndex::build made, read whole into memory
// of its own when it opens and searched in place there, so that nothing done to the file
// afterwards reaches a lookup.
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
    // Whether the database answers as sound owner data do: available, and giving a
    // well-known address (8.8.8.8) to its owner (AS 15169); or why not.
    Expected<void> checkKnownOwner() const;

    // The index to use: the user's copy (data/current/owners/owners.idx in the user's data
    // folder, see GeoDatabase::userDataFolder) when userIndexIsSound, else the installed one.
    static QString defaultIndexFile();
    // Whether the user's copy is there and passes checkKnownOwner. When it is there but
    // fails, passedOver (if given) is set to one line that says so and why.
    static bool userIndexIsSound(QString* passedOver = nullptr);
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
