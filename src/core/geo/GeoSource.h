#pragma once

#include "core/base/Expected.h"

#include <QObject>
#include <QString>
#include <QStringList>

// What the main window needs of a geolocation source: a queue of addresses asked about one
// at a time, in queue order, and one GotLocation for each answer. Its fields are public:
// the window resets them itself when a new trace starts.
class GeoSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_DISABLE_COPY_MOVE(GeoSource)

    QStringList locations;
    bool busy = false;
    QString currentlocation;
    QString html;

    virtual void QueueLocation(const QString& address) = 0;
    // Drops the lookup under way (its answer never comes); the queue stays as it is.
    virtual void Close() = 0;
    // Whether this source can answer, or why it cannot.
    virtual Expected<void> availability() const { return {}; }
    // Which source answers, as reports name it ("DB-IP", "NetGeo").
    virtual QString sourceName() const { return {}; }

signals:
    void GotLocation(const QString& target, const QString& city, const QString& state,
        const QString& country, const QString& latitude, const QString& longitude);
    // The source gave up on a queued address: no GotLocation will come for it.
    void NoAnswer(const QString& target);
};
