#pragma once

#include <QString>

class ListBox;
class QComboBox;
struct MapView;
class QMainWindow;
class QScrollBar;
class QSplitter;

// The main window's layout as the user left it: size and place, splitter, map style, pan, zoom
// and options, and shown columns, kept in a settings file of its own (the preferences file is left
// alone).
namespace WindowLayoutStore {

struct Controls {
    QMainWindow* window = nullptr;
    QSplitter* splitter = nullptr;
    QComboBox* style = nullptr;
    QScrollBar* pan = nullptr;
    ListBox* list = nullptr;
    // The map's option to ring doubtful hops.
    bool* ringDoubtful = nullptr;
    // The map's option to colour every hop's ring by its loss.
    bool* ringByLoss = nullptr;
    // The list's option to trace every path of the route with the probe engine.
    bool* traceEveryPath = nullptr;
    // The map's zoom, pan and "Fit Map to Window".
    MapView* mapView = nullptr;
    // The map's option to number the hops.
    bool* numberHops = nullptr;
};

// Puts back what save() kept; a missing or damaged file leaves the default layout. True when
// the window's size and place came from the file.
bool restore(const Controls& controls, const QString& file);
// Keeps the layout; false when the file cannot be written.
bool save(const Controls& controls, const QString& file);

} // namespace WindowLayoutStore
