#pragma once

#include <QString>
#include <QStringList>

class RouteModel;
struct Hop;
struct HopAlternative;

// The texts of a hop that more than one report format prints.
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
// The probe columns a report of the route needs: the most probes of a hop, at least 2.
qsizetype probeColumns(const RouteModel& route);

} // namespace ReportTexts
