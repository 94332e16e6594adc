#pragma once
// How long a test waits for what another process makes (a reply, a file, a window entry, its
// end): ends as soon as the condition holds; the limit is for a machine many times slower than
// an idle one (QTest's own default of 5 s is not).
#include "TestWait.h"

constexpr int kPeerWaitMs = 60000;
