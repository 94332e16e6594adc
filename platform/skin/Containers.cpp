/*
 * Gives a control children: it owns them and passes the window, painting, hit tests and name
 * searches down to them. Placement runs from the top down: setPos stores the container's own
 * rectangle, hands that rectangle less the inset to the virtual layoutChildren, then puts the
 * visible floating children at their offsets. The row and column layouts share layoutLine, which
 * asks each child for its size and splits the rest with shareAxis. The tab container keeps the
 * inherited placement and works through visibility alone, which layout, painting and hit tests all
 * respect.
 */
#include "Containers.h"

#include "SkinAttributes.h"
#include "SkinWindow.h"

#include <QPainter>

namespace skin {

QString Container::className() const {
    return QStringLiteral("ContainerUI");
}

// Each class answers to its own name and passes others to its base, so a VerticalLayout also
// answers to "Container" and "Control".
Control *Container::getInterface(const QString &name) {
    return name == QLatin1String("Container") ? this : Control::getInterface(name);
}

void Container::add(Control *child) {
    child->setParent(this);
    child->setWindow(window());
    m_children.emplace_back(child);
    // Must come after the child is in the list: TabLayout's override looks up the child's index
    // there.
    childAdded(child);
    needUpdate();
}

Control *Container::itemAt(int index) const {
    return index >= 0 && index < count() ? m_children[size_t(index)].get() : nullptr;
}

int Container::indexOf(const Control *child) const {
    for (int i = 0; i < count(); ++i) {
        if (m_children[size_t(i)].get() == child)
            return i;
    }
    return -1;
}

void Container::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("inset"))
        m_inset = SkinAttributes::margins(value);
    else if (name == QLatin1String("childpadding"))
        m_childPadding = SkinAttributes::number(value);
    else
        Control::setAttribute(name, value);
}

// A subtree built before it had a window gets one here, as each container hands it on to its own
// children.
void Container::setWindow(SkinWindow *window) {
    Control::setWindow(window);
    for (const auto &child : m_children)
        child->setWindow(window);
}

void Container::setPos(const QRect &rect) {
    // The own rectangle has to be stored first, since placeFloating reads it back through box().
    Control::setPos(rect);
    layoutChildren(rect.marginsRemoved(m_inset));
    for (const auto &child : m_children) {
        if (child->isFloat() && child->isVisible())
            placeFloating(child.get());
    }
}

// Children overlap here, each on the inner rectangle less its own padding. estimateSize is not
// asked, so a fixed width or height has no effect in a plain container.
void Container::layoutChildren(const QRect &inner) {
    for (Control *child : flowChildren())
        child->setPos(inner.marginsRemoved(child->padding()));
}

// Hidden children are left out, so in a row or column they take up neither room nor a gap.
std::vector<Control *> Container::flowChildren() const {
    std::vector<Control *> out;
    for (const auto &child : m_children) {
        if (child->isVisible() && !child->isFloat())
            out.push_back(child.get());
    }
    return out;
}

void Container::placeFloating(Control *child) {
    // A floating control's place is the container's corner, not its inset one.
    const QRect own = box();
    const QSize size = child->estimateSize(own.size());
    // A container at 100,50 puts a child with offset 10,20 at 110,70.
    child->setPos(QRect(own.topLeft() + child->fixedXY(), size));
}

void Container::paint(QPainter &painter) {
    Control::paint(painter);
    painter.save();
    // Control::paint has restored the painter by now, so its clip is gone and the children need
    // this one. It is the plain rectangle, without rounded corners.
    painter.setClipRect(box(), Qt::IntersectClip);
    for (const auto &child : m_children) {
        if (child->isVisible())
            child->paint(painter);
    }
    painter.restore();
}

Control *Container::findControlAt(const QPoint &point) {
    // A container that is hidden, has the mouse turned off or does not contain the point shuts out
    // its children as well.
    if (!Control::findControlAt(point))
        return nullptr;
    // Runs backwards because paint draws later children on top; the one seen at the point must be
    // hit first.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (Control *hit = (*it)->findControlAt(point))
            return hit;
    }
    return this;
}

// Searches depth first in child order, so of several controls with the same name the first one met
// is returned.
Control *Container::findByName(const QString &name) {
    if (Control *self = Control::findByName(name))
        return self;
    for (const auto &child : m_children) {
        if (Control *hit = child->findByName(name))
            return hit;
    }
    return nullptr;
}

namespace {

// One axis of a linear layout: fixed extents stay, the rest is shared by the others; the
// last stretching child takes the remainder of the division.
std::vector<int> shareAxis(const std::vector<int> &fixed, int available, int gap) {
    // An entry of 0 in fixed marks a stretching child. With fixed 50, 0, 0, available 205 and gap
    // 5, used is 60 and left is 145; each is 72 with remainder 1, so the result is 50, 72, 73.
    int used = 0;
    int stretching = 0;
    for (int f : fixed) {
        used += f;
        if (f == 0)
            ++stretching;
    }
    used += gap * qMax(0, int(fixed.size()) - 1);
    // When the fixed extents alone exceed the room, stretching children get 0 and the fixed ones
    // keep their size, running past the end.
    const int left = qMax(0, available - used);
    const int each = stretching > 0 ? left / stretching : 0;
    int remainder = stretching > 0 ? left - each * stretching : 0;
    std::vector<int> out;
    int seen = 0;
    for (int f : fixed) {
        if (f != 0) {
            out.push_back(f);
            continue;
        }
        ++seen;
        out.push_back(each + (seen == stretching ? remainder : 0));
    }
    return out;
}

} // namespace

void Container::layoutLine(const QRect &inner, Qt::Orientation orientation) {
    // Written for a row; a column is the same with the axes swapped.
    const bool row = orientation == Qt::Horizontal;
    const auto along = [row](const QSize &s) { return row ? s.width() : s.height(); };
    const auto across = [row](const QSize &s) { return row ? s.height() : s.width(); };
    const auto before = [row](const QMargins &m) { return row ? m.left() : m.top(); };
    const auto after = [row](const QMargins &m) { return row ? m.right() : m.bottom(); };
    const auto side = [row](const QMargins &m) { return row ? m.top() : m.left(); };
    const auto otherSide = [row](const QMargins &m) { return row ? m.bottom() : m.right(); };

    const std::vector<Control *> children = flowChildren();
    std::vector<QSize> sizes;
    std::vector<int> fixed;
    for (Control *child : children) {
        const QMargins m = child->padding();
        const QSize s = child->estimateSize(inner.size());
        sizes.push_back(s);
        // Padding counts towards a fixed extent, so the space around the child is reserved too. A
        // stretching child must stay exactly 0 for shareAxis; its padding comes out of its share
        // further down.
        fixed.push_back(along(s) > 0 ? along(s) + before(m) + after(m) : 0);
    }
    const std::vector<int> extents = shareAxis(fixed, along(inner.size()), childPadding());
    int position = row ? inner.left() : inner.top();
    for (size_t i = 0; i < children.size(); ++i) {
        const QMargins m = children[i]->padding();
        const int room = across(inner.size()) - side(m) - otherSide(m);
        // With an inner height of 40 and paddings of 5 on both sides, room is 30: a child 20 high
        // keeps 20, one 50 high is cut to 30, and one with height 0 takes all 30.
        const int thickness = across(sizes[i]) > 0 ? qMin(across(sizes[i]), qMax(0, room)) : room;
        const int length = qMax(0, fixed[i] > 0 ? along(sizes[i]) : extents[i] - before(m) - after(m));
        const int start = position + before(m);
        const int crossStart = (row ? inner.top() : inner.left()) + side(m);
        children[i]->setPos(row ? QRect(start, crossStart, length, thickness)
                                : QRect(crossStart, start, thickness, length));
        // Moves on by the whole extent, padding included. A child 50 wide with paddings of 5 has
        // an extent of 60, so with a gap of 4 the next slot begins 64 further on.
        position += extents[i] + childPadding();
    }
}

QString VerticalLayout::className() const {
    return QStringLiteral("VerticalLayoutUI");
}

Control *VerticalLayout::getInterface(const QString &name) {
    return name == QLatin1String("VerticalLayout") ? this : Container::getInterface(name);
}

void VerticalLayout::layoutChildren(const QRect &inner) {
    layoutLine(inner, Qt::Vertical);
}

QString HorizontalLayout::className() const {
    return QStringLiteral("HorizontalLayoutUI");
}

Control *HorizontalLayout::getInterface(const QString &name) {
    return name == QLatin1String("HorizontalLayout") ? this : Container::getInterface(name);
}

void HorizontalLayout::layoutChildren(const QRect &inner) {
    layoutLine(inner, Qt::Horizontal);
}

QString TabLayout::className() const {
    return QStringLiteral("TabLayoutUI");
}

Control *TabLayout::getInterface(const QString &name) {
    return name == QLatin1String("TabLayout") ? this : Container::getInterface(name);
}

bool TabLayout::selectItem(int index) {
    if (index < 0 || index >= count())
        return false;
    const bool changed = index != m_current;
    m_current = index;
    // Runs even when the index is unchanged, which restores the pages if one was shown or hidden
    // on its own. The notification goes out only for a real change.
    applySelection();
    if (changed && window())
        window()->sendNotify(this, QStringLiteral("tabselect"), quint64(index));
    return true;
}

void TabLayout::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("selectedid")) {
        // Not checked against count(), so the index can be set before its page is added;
        // childAdded then compares each new page with it. No notification is sent from here.
        m_current = qMax(0, value.toInt());
        applySelection();
    } else {
        Container::setAttribute(name, value);
    }
}

void TabLayout::setWindow(SkinWindow *window) {
    Container::setWindow(window);
    applySelection();
}

void TabLayout::childAdded(Control *child) {
    child->setVisible(indexOf(child) == m_current);
}

// If m_current is past the last page, this hides every page.
void TabLayout::applySelection() {
    for (int i = 0; i < count(); ++i)
        itemAt(i)->setVisible(i == m_current);
}

} // namespace skin
