#pragma once

#include "core/base/Expected.h"
#include "core/trace/RouteRecord.h"

#include <QIODevice>

// Reads the routes of a file traced elsewhere (RIPE Atlas results, scamper's JSON lines,
// mtr --json, Trippy's JSON report) or saved by Hopscope (its JSON record), telling the format
// from the content. A result that cannot be read is a problem of the file, and the rest are
// still read; a file with no route at all is an error. It reads the device to its end, in
// bounded memory beside the routes themselves, and blocks meanwhile: big files are read on
// several threads of its own.
class RouteFileReader {
public:
    // No result (one element of an array, one line, one document) longer than this is read:
    // the reader holds the text of 32 MiB of results at a time, or of one longer result.
    static constexpr qint64 kLongestResult = qint64(256) * 1024 * 1024;

    static Expected<RouteFile> read(QIODevice& input, qint64 longestResult = kLongestResult);
};
