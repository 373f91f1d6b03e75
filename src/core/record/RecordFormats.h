#pragma once

#include "core/record/RecordFields.h"
#include "core/trace/RouteRecord.h"

#include <QJsonObject>
#include <QStringList>

// The readers of each format, one JSON value of the file at a time. recognises() tells from
// the content whether a value is of that format; read() throws BadField for a field that cannot
// be read, and adds to notes what it read otherwise than written (hops merged, left out).

// A RIPE Atlas traceroute result.
namespace AtlasRecord {
bool recognises(const QJsonObject& value);
RouteRecord read(const RecordFields& result, QStringList& notes);
} // namespace AtlasRecord

// A line of sc_warts2json: a trace, or the cycle lines around them (which hold no route).
namespace ScamperRecord {
bool recognises(const QJsonObject& value);
// Lines that are no trace but belong to the format, read as nothing.
bool holdsNoRoute(const QJsonObject& value);
RouteRecord read(const RecordFields& trace, QStringList& notes);
} // namespace ScamperRecord

// The report of mtr --json.
namespace MtrRecord {
bool recognises(const QJsonObject& value);
RouteRecord read(const RecordFields& document, QStringList& notes);
} // namespace MtrRecord

// Trippy's JSON report.
namespace TrippyRecord {
bool recognises(const QJsonObject& value);
RouteRecord read(const RecordFields& document, QStringList& notes);
} // namespace TrippyRecord

// Hopscope's own JSON record (ReportFormats::json), schemas 1 to 5.
namespace HopscopeRecord {
bool recognises(const QJsonObject& value);
RouteRecord read(const RecordFields& document, QStringList& notes);
} // namespace HopscopeRecord
