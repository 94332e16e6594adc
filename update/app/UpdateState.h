#pragma once

// The state of Update's main dialog; the values are the ones the dialog stores (there is no 4).
enum UpdateState : int {
    StateChecking = 0,
    StateOffered = 1,
    StateLatest = 2,
    StateDownloading = 3,
    StateFailed = 5,
    StateInstalling = 6,
    StatePackageFailed = 7,
    StateDiskFull = 8,
};
