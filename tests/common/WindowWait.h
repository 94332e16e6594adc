#pragma once
// Waits of widget tests for their windows. Each ends as soon as its condition holds; the limit is
// for a machine many times slower than an idle one (QTest's own default of 5 s is not).
#include "TestWait.h"

#include <QtTest>

#include <QWidget>

constexpr int kWindowWaitMs = 60000;

// Until window is mapped and exposed on its display.
inline bool waitForExposed(QWidget *window) {
    return QTest::qWaitForWindowExposed(window, kWindowWaitMs);
}
