#pragma once
#include "Control.h"

#include <memory>
#include <vector>

namespace skin {

// A control holding others. Children lie over the whole inner rectangle, one above the other
// (later ones on top); floating children sit at their "pos" offset from the container's
// top-left corner. Layouts below arrange the children that do not float.
class Container : public Control {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

    // Takes ownership.
    void add(Control *child);
    int count() const { return int(m_children.size()); }
    Control *itemAt(int index) const;
    int indexOf(const Control *child) const;

    QMargins inset() const { return m_inset; }
    int childPadding() const { return m_childPadding; }

    void setAttribute(const QString &name, const QString &value) override;
    void setWindow(SkinWindow *window) override;
    void setPos(const QRect &rect) override;
    void paint(QPainter &painter) override;
    Control *findControlAt(const QPoint &point) override;
    Control *findByName(const QString &name) override;

protected:
    virtual void childAdded(Control *) {}
    // Places the children that do not float inside inner (the rectangle less the inset).
    virtual void layoutChildren(const QRect &inner);
    // Every shown child that does not float, in order.
    std::vector<Control *> flowChildren() const;
    // The children that do not float in a row or a column: fixed extents as given, the others
    // sharing what is left, each placed at the start of the other axis.
    void layoutLine(const QRect &inner, Qt::Orientation orientation);

private:
    void placeFloating(Control *child);

    std::vector<std::unique_ptr<Control>> m_children;
    QMargins m_inset;
    int m_childPadding = 0;
};

// Children from top to bottom: fixed heights as given, the others share what is left.
class VerticalLayout : public Container {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

protected:
    void layoutChildren(const QRect &inner) override;
};

// Children from left to right: fixed widths as given, the others share what is left.
class HorizontalLayout : public Container {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

protected:
    void layoutChildren(const QRect &inner) override;
};

// Pages: only the selected child is visible, over the whole inner rectangle.
class TabLayout : public Container {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

    int currentIndex() const { return m_current; }
    // Shows page index and hides the others; sends "tabselect". False for an index out of range.
    bool selectItem(int index);
    void setAttribute(const QString &name, const QString &value) override;
    void setWindow(SkinWindow *window) override;

protected:
    void childAdded(Control *child) override;

private:
    void applySelection();

    int m_current = 0;
};

} // namespace skin
