#pragma once
#include <win/WindowDirectory.h>

#include <QVector>

// Collects the top-level windows, topmost first, that its filter accepts.
class CWindowIterator {
public:
    virtual ~CWindowIterator() = default;

    // Walks the window directory once; the result replaces an earlier one.
    QVector<win::WindowHandle> Collect();

protected:
    virtual int OnEnumWindow(const win::WindowEntry &window);
    // 1 keeps the window; every window here.
    virtual int OnWindow(const win::WindowEntry &window);

private:
    QVector<win::WindowHandle> m_windows;
};

// The visible top-level windows of one process.
class CMainWindowIterator : public CWindowIterator {
public:
    explicit CMainWindowIterator(qint64 pid) : m_pid(pid) {}

protected:
    int OnWindow(const win::WindowEntry &window) override;

private:
    qint64 m_pid;
};
