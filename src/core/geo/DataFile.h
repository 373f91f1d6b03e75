#pragma once

#include "core/base/Expected.h"

#include <QString>
#include <QtGlobal>

// A data file opened for reading without blocking, so that a FIFO or a device in its place
// never holds the program up, and known to be a regular file; closed when it goes.
class DataFile {
public:
    // The file at path, or why it cannot serve: missing (then missing, if given, is set),
    // unreadable or not a regular file.
    static Expected<DataFile> open(const QString& path, bool* missing = nullptr);

    DataFile(DataFile&& other) noexcept;
    DataFile& operator=(DataFile&& other) noexcept;
    ~DataFile();
    Q_DISABLE_COPY(DataFile)

    int descriptor() const { return m_descriptor; }
    // The size it had when it was opened.
    quint64 size() const { return m_size; }
    // Reads length bytes at offset into "into": how many it read, fewer only at the end of the
    // file, or -1 on an error (errno says which).
    qint64 readAt(quint64 offset, void* into, quint64 length) const;
    // A name of this very file for a library that opens files by name itself.
    QString openedName() const;

    // The first line of a small text file, trimmed (a version stamp); empty when the file is
    // missing, no regular file or unreadable.
    static QString readStamp(const QString& path);
    // What tells this file from another at path and from itself changed: its device, inode,
    // size and modification time, links followed; empty when there is no file.
    static QString identity(const QString& path);

private:
    DataFile(const QString& path, int descriptor, quint64 size);

    QString m_path;
    int m_descriptor = -1;
    quint64 m_size = 0;
};
