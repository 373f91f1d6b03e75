#pragma once

#include <QString>
#include <QTest>

namespace TestEnvironment {

// True in CI, where every test that needs root or namespaces must run.
bool inCi();
bool isRoot();
// Reason why network namespaces cannot be made here, or empty when they can.
QString namespacesUnavailable();

} // namespace TestEnvironment

// Skips the test with a reason, except in CI, where a missing requirement is a failure.
#define HOPSCOPE_REQUIRE(condition, reason)                                                        \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (TestEnvironment::inCi())                                                           \
                QFAIL(qPrintable(QStringLiteral("required in CI: ") + (reason)));                  \
            QSKIP(qPrintable(reason));                                                             \
        }                                                                                          \
    } while (false)
