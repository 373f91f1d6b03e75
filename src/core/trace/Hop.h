#pragma once

#include "core/geo/GeoLocation.h"
#include "core/geo/OwnerDatabase.h"
#include "core/probe/MtrPacketProtocol.h"
#include "core/trace/HopStatistics.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One probe of a hop: the address that answered it, or none for a timeout ("*").
struct Probe {
    QString address;
    std::optional<double> rttMs;
    // The tool's mark after the time ("!H", "!N", "!X", "!F-1500" ...), empty when none.
    QString annotation;
    // The label stack of the router's ICMP extension, outermost first; empty when none.
    QList<MplsLabel> mpls = {};
    // The tool printed a time that cannot be one (negative, not a number, endless or longer
    // than kLongestTimeMs): the probe answered, with no time.
    bool timeOutOfRange = false;

    // No round trip takes longer: a time above it is out of range.
    static constexpr double kLongestTimeMs = 3600.0 * 1000.0;

    bool answered() const { return !address.isEmpty(); }
    bool operator==(const Probe&) const = default;
};

// Another address that answered at a hop's number, along other flows than the one listed.
struct HopAlternative {
    QString address;
    // Indices of the flows (the route's paths) that saw it, in order.
    QList<int> flows;
    // The probes of those flows at this number, from the cycle it was first seen on: how
    // that branch loses and takes its time.
    HopStatistics statistics = {};
    bool operator==(const HopAlternative&) const = default;
};

// Everything one hop line of a trace says, and what the route made of it.
struct Hop {
    enum class Lookup {
        None, // not listed, or no source to ask
        Pending,
        Answered,
        Unanswered, // the source gave up on it
    };

    int number = 0;
    // The probes of the latest cycle that printed this hop.
    QList<Probe> probes;
    int lastCycle = 0;
    // Listed hops are the rows of the hop list, with this text as their address.
    bool listed = false;
    QString listedAddress;
    Lookup lookup = Lookup::None;
    GeoLocation location;
    // Which source gave the location ("DB-IP", "NetGeo", or "name" when the router's name gave
    // it).
    QString locationSource;
    // Its name by reverse DNS, in presentation form; empty when none is known (yet).
    QString name;
    // When the name gave the place: why ("the name's lhr2 is London Heathrow"), and the
    // database's answer that it replaced, with its source.
    QString locationReason;
    std::optional<GeoLocation> databaseLocation;
    QString databaseSource;
    // Every address it answered from, in order of first appearance, over every cycle.
    QStringList addresses;
    // With the probe engine: every other address seen at this number, with its flows.
    QList<HopAlternative> alternatives;
    // Its probes over every cycle of a watch (one cycle for a plain trace).
    HopStatistics statistics;
    // The network that owns its first answering address, when the owner database knows it.
    std::optional<Owner> owner;
    // Its location cannot be true: with another located hop it is further away than light in
    // fibre travels in their times. The reason says which hop and why.
    // When the times cannot tell which of two hops is misplaced, neither is doubtful and both
    // have the reason "one of hops 7 and 8 is misplaced".
    bool doubtful = false;
    QString doubtReason;
    // For a doubtful hop: where its time allows it to be, within radiusKm of another hop.
    struct Reach {
        int nearHop = 0;
        double latitude = 0;
        double longitude = 0;
        double radiusKm = 0;
        bool operator==(const Reach&) const = default;
    };
    std::optional<Reach> reach;

    // Counts the probes of one cycle: statistics and addresses.
    void record(const QList<Probe>& cycleProbes);

    // The share of probes that got no answer, in percent; none for a line without probes.
    std::optional<double> lossPercent() const;
    // The address of the first probe that answered, empty when none did.
    QString firstAnsweringAddress() const;
    // The first probe's address that answered, else the first address the hop is known by (a
    // tool that reports figures instead of probes names it alone); empty when none.
    QString knownAddress() const
    {
        const QString answering = firstAnsweringAddress();
        return answering.isEmpty() ? addresses.value(0) : answering;
    }
    // The smallest round-trip time it answered with, over every cycle; none when it never did.
    std::optional<double> bestTime() const;
    bool answeredFrom(const QString& address) const;

    // The hop number and probes of one trimmed hop line of traceroute -n output, such as
    // "3  203.0.113.5  2.1 ms !H  * ". A label stack after an address
    // ("<MPLS:L=24000,E=0,S=1,T=1>") goes with that address's probes, an MTU ("F=1500") is
    // its probe's annotation. None when the line does not start with a hop number.
    static std::optional<Hop> parse(QStringView line);
};
