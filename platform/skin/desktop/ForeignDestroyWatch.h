#pragma once
#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

// Tells when another X client destroys a widget's native window. Qt gets no close then and
// goes on as if the window were there, so a modal run on it would never end: the owner takes
// the call as the window's close. GUI thread only; the widget outlives the watch.
class ForeignDestroyWatch : public QAbstractNativeEventFilter {
public:
    ForeignDestroyWatch(const QWidget &widget, std::function<void()> destroyed);
    ~ForeignDestroyWatch() override;
    ForeignDestroyWatch(const ForeignDestroyWatch &) = delete;
    ForeignDestroyWatch &operator=(const ForeignDestroyWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    const QWidget &m_widget;
    std::function<void()> m_destroyed;
};
