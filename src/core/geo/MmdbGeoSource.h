#pragma once

#include "core/geo/GeoDatabasePaths.h"
#include "core/geo/GeoLocation.h"
#include "core/geo/GeoSource.h"

#include <memory>

struct MMDB_s;

// Answers lookups from the local DB-IP database in MaxMind format, with the same contract
// as the NetGeo client: one answer at a time in queue order, always from the event loop.
class MmdbGeoSource : public GeoSource {
    Q_OBJECT
public:
    explicit MmdbGeoSource(const GeoDatabasePaths& paths, QObject* parent = nullptr);
    ~MmdbGeoSource() override;
    Q_DISABLE_COPY_MOVE(MmdbGeoSource)

    void QueueLocation(const QString& address) override;
    void Close() override;
    Expected<void> availability() const override { return m_availability; }
    QString sourceName() const override { return QStringLiteral("DB-IP"); }

    // The answer for one address straight from the database: the target and five empty
    // texts where the database holds nothing for it or the text is no address.
    GeoLocation lookup(const QString& address) const;

private:
    struct Closer {
        void operator()(MMDB_s* database) const;
    };
    using Database = std::unique_ptr<MMDB_s, Closer>;

    static Database open(const QString& path);
    void startNextLookup();
    void answer(quint64 generation);

    Database m_ipv4;
    Database m_ipv6;
    // The database each family is looked up in; both may be the same file.
    const MMDB_s* m_forIpv4 = nullptr;
    const MMDB_s* m_forIpv6 = nullptr;
    Expected<void> m_availability;
    // Moves on with every lookup started and every Close, so a dropped answer never comes.
    quint64 m_generation = 0;
};
