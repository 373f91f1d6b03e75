#include "PasswordStore.h"

#include "HopscopeConfig.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"

#include <QLoggingCategory>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeyring, "hopscope.keyring", QtWarningMsg)

namespace gBrindlewickGlobals {

QString gRootPass;

} // namespace gBrindlewickGlobals

using namespace gBrindlewickGlobals;

namespace {

const QString kService = QStringLiteral("Hopscope");
const QString kKey = QStringLiteral("administrator password");

bool holdsNoPassword(const QString& password)
{
    return password.isEmpty() || password == kNoPassword;
}

void note(const QString& message)
{
    qCInfo(lcKeyring).noquote() << message;
    Application_Log(message);
}

} // namespace

PasswordStore::PasswordStore(QObject* parent)
    : QObject(parent)
{
}

PasswordStore::~PasswordStore() = default;

PasswordStore& PasswordStore::instance()
{
    static PasswordStore store;
    return store;
}

void PasswordStore::load()
{
    if (m_readPending)
        return;
    m_readPending = true;
    m_touched = true;
    m_loaded = false;
    setState(State::Loading);
    enqueue({ Kind::Read, QString(), m_generation });
}

bool PasswordStore::loadOnce()
{
    if (!m_loaded && !m_touched)
        load();
    return m_loaded;
}

void PasswordStore::save(const QString& password)
{
    if (holdsNoPassword(password)) {
        forget();
        return;
    }
    gRootPass = password;
    m_touched = true;
    ++m_generation;
    enqueue({ Kind::Write, password, m_generation });
    markLoaded();
}

void PasswordStore::forget()
{
    gRootPass = kNoPassword;
    ++m_generation;
    if (m_touched)
        enqueue({ Kind::Delete, QString(), m_generation });
    markLoaded();
}

void PasswordStore::whenLoaded(QObject* context, std::function<void()> callback)
{
    if (m_loaded) {
        callback();
        return;
    }
    connect(this, &PasswordStore::loaded, context, std::move(callback), Qt::SingleShotConnection);
}

void PasswordStore::enqueue(Request request)
{
    if (request.kind != Kind::Read) {
        // Only the last change counts; one already on its way is answered first.
        std::erase_if(m_queue, [](const Request& queued) { return queued.kind != Kind::Read; });
    }
    m_queue.push_back(std::move(request));
    startNext();
}

void PasswordStore::startNext()
{
    if (m_inFlight || m_queue.empty())
        return;
    const Request request = m_queue.front();
    m_queue.pop_front();

    QKeychain::Job* job = nullptr;
    switch (request.kind) {
    case Kind::Read:
        job = new QKeychain::ReadPasswordJob(kService);
        break;
    case Kind::Write: {
        auto* write = new QKeychain::WritePasswordJob(kService);
        write->setTextData(request.password);
        job = write;
        break;
    }
    case Kind::Delete:
        job = new QKeychain::DeletePasswordJob(kService);
        break;
    }
    job->setKey(kKey);
    job->setAutoDelete(true);
    // Its fallback is a plain settings file: exactly what the keyring is here to avoid.
    job->setInsecureFallback(false);
    connect(job, &QKeychain::Job::finished, this,
        [this, request](QKeychain::Job* done) { answered(done, request); });
    m_inFlight = true;
    job->start();
}

void PasswordStore::answered(QKeychain::Job* job, const Request& request)
{
    Guarded(CatchWay::Report, "PasswordStore/E/A", [&] {
        const QKeychain::Error error = job->error();
        // The error texts come from the keyring and the bus; they never hold the password.
        const QString reason = job->errorString();
        switch (request.kind) {
        case Kind::Read: {
            m_readPending = false;
            if (request.generation != m_generation)
                break; // a save() or forget() since then has decided
            if (error == QKeychain::NoError) {
                if (holdsNoPassword(gRootPass))
                    gRootPass = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
                note(QStringLiteral("Keyring: password loaded"));
                setState(State::Found);
            } else if (error == QKeychain::EntryNotFound) {
                note(QStringLiteral("Keyring: no password stored"));
                setState(State::NotFound);
            } else {
                note(QStringLiteral("Keyring unavailable (%1): no password loaded").arg(reason));
                setState(State::Unavailable);
            }
            markLoaded();
            break;
        }
        case Kind::Write:
            if (error == QKeychain::NoError) {
                note(QStringLiteral("Keyring: password stored"));
                setState(State::Stored);
            } else {
                note(QStringLiteral("Keyring unavailable (%1): the password is kept for this "
                                    "run only")
                         .arg(reason));
                setState(State::Unavailable);
            }
            break;
        case Kind::Delete:
            if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
                note(QStringLiteral("Keyring: password removed"));
                setState(State::Forgotten);
            } else {
                note(QStringLiteral("Keyring unavailable (%1): the password was not removed")
                         .arg(reason));
                setState(State::Unavailable);
            }
            break;
        }
    });
    m_inFlight = false;
    startNext();
}

void PasswordStore::markLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    emit loaded();
}

void PasswordStore::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
