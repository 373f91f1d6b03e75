#pragma once

#include "core/cli/CommandLine.h"
#include "core/paint/MapPictureFile.h"
#include "core/trace/RouteRecord.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class RouteModel;

// The command line's --import: reads the routes of a file traced elsewhere, fills the route
// model from each in turn (located, owned and checked as a trace here is), prints each in the
// format asked for and, with --map, draws all of them.
class RouteImport : public QObject {
    Q_OBJECT
public:
    // Exit statuses, as --help gives them.
    enum : int { AllRead = 0, CouldNotWrite = 1, Unreadable = 2, SomeUnread = 4 };

    explicit RouteImport(const CommandLine& line, QObject* parent = nullptr);
    ~RouteImport() override;
    Q_DISABLE_COPY_MOVE(RouteImport)

    // Reads, locates and prints in the event loop; the process exit status.
    int exec();

private:
    // Fills the model from the next route, or ends when there is none.
    void loadNext();
    void routeFinished();
    int finish();

    CommandLine m_line;
    RouteModel* m_route = nullptr;
    QList<RouteRecord> m_records;
    qsizetype m_next = 0;
    // The route loaded last has been printed.
    bool m_printed = false;
    bool m_someUnread = false;
    bool m_writeFailed = false;
    // --map: the first route's map, every other route a branch of it.
    MapPicture m_map;
};
