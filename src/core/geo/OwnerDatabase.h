#pragma once

#include "core/base/Expected.h"
#include "core/geo/DataFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The network that owns an address: its AS number and the organisation's name.
struct Owner {
    quint32 asNumber = 0;
    QString organisation;
};

// The offline owner database: the index that OwnerIndex::build made, checked when it opens
// and then searched, whole in memory of its own or in pieces read from the file.
class OwnerDatabase {
public:
    // Whole: the file is read into memory of its own at open, so that nothing done to it
    // afterwards reaches a lookup (for a database that lives long, as the window's).
    // OnDemand: only the header and the summaries are read at open, and each lookup reads its
    // few ranges and its name from the file (quick and small, for a short-lived user); a
    // lookup that cannot read them, as when the file was cut short since, finds no owner.
    enum class Reading { Whole, OnDemand };

    explicit OwnerDatabase(const QString& indexFile, Reading reading = Reading::Whole);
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
    // Where a section lies in the file, in bytes.
    struct Section {
        quint64 offset = 0;
        quint64 size = 0;
    };
    // The sections of one address family; its summaries are in memory whichever the reading.
    struct Family {
        quint64 count = 0;
        Section topSummary;
        Section summary;
        Section ranges;
        const uchar* topSummaryBytes = nullptr;
        const uchar* summaryBytes = nullptr;
    };

    Expected<void> open(const QString& indexFile, Reading reading);
    // Checks the header of a file of size bytes and takes its sections and data version.
    Expected<void> readHeader(const QString& indexFile, const uchar* header, quint64 size);
    // The length bytes at offset in section, or nullptr when they lie outside it or cannot
    // be read: in the whole file in memory, or read from the file into scratch.
    const uchar* bytesAt(
        const Section& section, quint64 offset, quint64 length, QByteArray* scratch) const;
    std::optional<Owner> lookupIpv4(quint32 address) const;
    std::optional<Owner> lookupIpv6(quint64 high, quint64 low) const;
    std::optional<Owner> ownerAt(const uchar* asNumberAndOrganisation, QByteArray* scratch) const;

    Expected<void> m_availability;
    QString m_dataVersion;
    // Reading::Whole: the file in memory of its own.
    uchar* m_whole = nullptr;
    quint64 m_wholeSize = 0;
    // Reading::OnDemand: the open file and the four summaries.
    std::optional<DataFile> m_file;
    QByteArray m_summaries;
    Family m_ipv4;
    Family m_ipv6;
    Section m_strings;
};
