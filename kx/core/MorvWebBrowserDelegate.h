#pragma once
class QUrl;

// How the store page asks its owner whether to follow a clicked link: true lets the page
// navigate, false refuses. Called on the GUI thread.
class MorvWebBrowserDelegate {
public:
    virtual bool acceptNavigation(const QUrl &url) = 0;
};
