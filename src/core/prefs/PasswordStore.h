#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace QKeychain {
class Job;
}

namespace gBrindlewickGlobals {

// The administrator password of this run. It is kept in the system keyring (PasswordStore),
// never in the preferences file. The keyring is read only when sudo asks for the password;
// until then this holds kNoPassword (HopscopeConfig.h).
extern QString gRootPass;

} // namespace gBrindlewickGlobals

// The administrator password at rest: the system keyring, never the preferences file. Where
// no keyring answers, the password lives in gRootPass for the run only. Every answer of the
// keyring comes later, from the event loop; nothing here waits for it.
//
// A run asks the keyring only once sudo wants the password (loadOnce): a locked keyring may
// put up its unlock prompt, which a plain start of the program must never do.
class PasswordStore : public QObject {
    Q_OBJECT
public:
    enum class State {
        Unknown, // the keyring has not been asked
        Loading, // a read is on its way
        Found, // the keyring held a password
        NotFound, // the keyring had no entry; when no collection is unlocked, it says so too
        Stored, // the keyring took the password
        Forgotten, // the keyring dropped the password
        Unavailable, // no keyring answered, or it refused: the password is kept for this run only
    };
    Q_ENUM(State)

    explicit PasswordStore(QObject* parent = nullptr);
    ~PasswordStore() override;
    Q_DISABLE_COPY_MOVE(PasswordStore)

    // The store of the run, made on first use.
    static PasswordStore& instance();

    // Asks the keyring for the password; when it has one and gRootPass holds no password yet,
    // gRootPass takes it. loaded() follows the answer.
    void load();
    // For the one who needs the password now: the first call asks the keyring as load() does,
    // unless save() or forget() has decided already; later calls ask nothing. True when
    // gRootPass holds what the run should use, else loaded() follows.
    bool loadOnce();
    // The password accepted: gRootPass holds it and the keyring is given it.
    void save(const QString& password);
    // The password refused: gRootPass holds kNoPassword, and the keyring drops its entry if
    // this run has asked it or given it a password. An entry the run never read cannot be
    // the password refused; it is left as it is.
    void forget();

    // True once gRootPass holds what the run should use: the keyring has answered load(), or
    // save() or forget() has decided it.
    bool isLoaded() const { return m_loaded; }
    // Calls callback now when isLoaded(), else once loaded() comes (not after context is gone).
    void whenLoaded(QObject* context, std::function<void()> callback);

    State state() const { return m_state; }
    // True while the keyring has requests to answer.
    bool isBusy() const { return m_inFlight || !m_queue.empty(); }

signals:
    void loaded();
    void stateChanged(PasswordStore::State state);

private:
    enum class Kind { Read, Write, Delete };
    struct Request {
        Kind kind;
        QString password;
        quint64 generation;
    };

    void enqueue(Request request);
    void startNext();
    void answered(QKeychain::Job* job, const Request& request);
    void markLoaded();
    void setState(State state);

    std::deque<Request> m_queue;
    bool m_inFlight = false;
    bool m_readPending = false;
    bool m_loaded = false;
    // The keyring has been asked for the password or given one by this run.
    bool m_touched = false;
    // Counts save() and forget(): the answer of a read asked before them is out of date.
    quint64 m_generation = 0;
    State m_state = State::Unknown;
};
