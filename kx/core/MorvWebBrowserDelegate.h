#pragma once
class QUrl;

// How the store page asks its owner whether to follow a clicked link: true lets the page
// navigate, false refuses. source is the origin (scheme, host, port) of the page the link was
// clicked in, empty when the engine's account of it does not hold together. Called on the GUI
// thread.
class MorvWebBrowserDelegate {
public:
    virtual bool acceptNavigation(const QUrl &url, const QUrl &source) = 0;
};
