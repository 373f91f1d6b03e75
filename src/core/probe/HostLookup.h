#pragma once

#include "core/base/Expected.h"
#include "core/probe/IpAddress.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

// Finds the first address of a host name on a thread of its own, since the resolver blocks;
// the answer comes back as an event of the receiver's thread. One lookup at a time.
class HostLookup {
public:
    using Answer = std::function<void(const Expected<IpAddress>& address)>;

    HostLookup() = default;
    ~HostLookup();
    Q_DISABLE_COPY_MOVE(HostLookup)

    // Starts looking up name (ending a lookup still under way); answer runs from receiver's
    // event loop, unless cancel() comes first.
    void start(const QString& name, QObject* receiver, Answer answer);
    // No answer of the lookup under way runs; its thread ends on its own.
    void cancel();

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};
