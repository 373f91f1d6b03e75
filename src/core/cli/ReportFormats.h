#pragma once

#include <QByteArray>
#include <QString>

class RouteModel;

// The route as --report prints it, in each of its formats, one file each (ReportTsv.cpp ...).
namespace ReportFormats {

// One line per listed hop, the seven columns of the hop list, tab-separated.
QByteArray tsv(const RouteModel& route);
// Every hop with its probe times, loss and place, in aligned columns, for a person.
QByteArray table(const RouteModel& route);
// Every hop, listed or not, as RFC 4180 records under a header line.
QByteArray csv(const RouteModel& route);
// The complete record of the route as one JSON document (its schema is in the help pages):
// indented, or compact on one line for JSON lines.
QByteArray json(const RouteModel& route, bool compact = false);

} // namespace ReportFormats
