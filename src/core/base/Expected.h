#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// The one form for a result of our own code that can fail: a value, or the one-line message
// that says why there is none. Expected<void> has no value: it is a success or a message.
//
//   const Expected<void> built = OwnerIndex::build(ipv4, ipv6, index, version);
//   if (!built)
//       return Unexpected { QStringLiteral("%1: %2").arg(spec, built.error()) };
//
// value() of a failure throws (with its message) rather than give an undefined value.

// A failure on its way into an Expected of any kind: return Unexpected { message };
struct Unexpected {
    QString message;
};

template <typename T> class [[nodiscard]] Expected {
public:
    Expected(T value)
        : m_value(std::move(value))
    {
    }
    Expected(Unexpected failure)
        : m_error(std::move(failure.message))
    {
    }

    bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return has_value(); }

    const T& value() const&
    {
        check();
        return *m_value;
    }
    T& value() &
    {
        check();
        return *m_value;
    }
    T&& value() &&
    {
        check();
        return std::move(*m_value);
    }
    // Why there is no value; empty when there is one.
    const QString& error() const { return m_error; }

private:
    void check() const
    {
        if (!m_value)
            throw std::logic_error("no value: " + m_error.toStdString());
    }

    std::optional<T> m_value;
    QString m_error;
};

template <> class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Unexpected failure)
        : m_failed(true)
        , m_error(std::move(failure.message))
    {
    }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const
    {
        if (m_failed)
            throw std::logic_error("no value: " + m_error.toStdString());
    }
    const QString& error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};
