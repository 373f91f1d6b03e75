#pragma once

#include <QString>
#include <QStringList>

class RouteModel;
struct Hop;
struct HopAlternative;

// The texts of a hop and of the route's end that more than one report prints.
namespace ReportTexts {

// A time in milliseconds with three decimals.
QString milliseconds(double value);
// The address a hop is shown with: as listed, else the first that answered, else none.
QString hopAddress(const Hop& hop);
// Whether the hop's place is known: an answer with a name or a place on the globe in it.
bool located(const Hop& hop);
// The hop's loss in percent with one decimal, over every cycle of a watch (for one trace,
// that trace's probes); empty when it sent none.
QString lossText(const Hop& hop);
// A watch's figures for a hop: sent, average, best, worst, jitter.
QStringList statisticsTexts(const Hop& hop);
// "203.0.113.14 (flows 1, 3)": another address of a hop and the flows that saw it.
QString alternativeText(const HopAlternative& alternative);
// Where the probe engine's route splits at a hop, or joins again: "splits", "joins",
// "joins hop N" (a branch meets the first flow's path at another number); empty elsewhere.
QString branchMark(const RouteModel& route, qsizetype hopIndex);
// The hop the last cycle ended at, the highest number it printed; null when there is none.
const Hop* lastHop(const RouteModel& route);
// What stopped the trace short of its destination, when a router's mark did: "host
// unreachable at hop 6" for "!H" (also "!N", "!P", "!X"); empty when the destination was
// reached or the trace ended otherwise. The window's status line says the same.
QString stopReason(const RouteModel& route);
// When the classic tool is missing from PATH, what to install: "traceroute is not installed:
// install the Debian package traceroute (...)"; empty otherwise.
QString missingTool(const RouteModel& route);
// The probe columns a report of the route needs: the most probes of a hop, at least 2.
qsizetype probeColumns(const RouteModel& route);

} // namespace ReportTexts
