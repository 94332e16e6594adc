/*
 * Draws a fill over a label's background, in proportion to a value within a range. The setter and
 * the skin attributes only store numbers; paintStatusImage turns them into a share each time
 * Control::paint reaches that layer, so the fill lies above the background and below the text.
 */
#include "Progress.h"

#include "SkinAttributes.h"
#include "SkinImage.h"
#include "SkinWindow.h"

namespace skin {

QString Progress::className() const {
    return QStringLiteral("ProgressUI");
}

Control *Progress::getInterface(const QString &name) {
    return name == QLatin1String("Progress") ? this : Label::getInterface(name);
}

void Progress::setValue(int value) {
    if (m_value == value)
        return;
    m_value = value;
    invalidate();
}

void Progress::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("min"))
        m_min = value.toInt();
    else if (name == QLatin1String("max"))
        m_max = value.toInt();
    else if (name == QLatin1String("value"))
        m_value = value.toInt();
    else if (name == QLatin1String("hor"))
        m_horizontal = SkinAttributes::boolean(value);
    else if (name == QLatin1String("foreimage"))
        m_foreImage = value;
    else
        Label::setAttribute(name, value);
}

void Progress::paintStatusImage(QPainter &painter) {
    if (m_foreImage.isEmpty() || m_max <= m_min || !window())
        return;
    // The value is stored as given and limited only here: in a range of 0 to 200, 50 gives 0.25
    // and 250 counts as 1.0.
    const double share = qBound(0.0, double(m_value - m_min) / (m_max - m_min), 1.0);
    SkinImage image = SkinImage::parse(m_foreImage);
    const QImage picture = window()->resources().image(image.file);
    if (picture.isNull())
        return;
    const QRect full = box();
    const QRect src = image.source.isNull() ? picture.rect() : image.source;
    if (m_horizontal) {
        // Target and source are cut by the same share, so the picture is uncovered rather than
        // squeezed.
        const int w = int(full.width() * share);
        image.dest = QRect(0, 0, w, full.height());
        image.source = QRect(src.left(), src.top(), int(src.width() * share), src.height());
    } else {
        const int h = int(full.height() * share);
        image.dest = QRect(0, full.height() - h, full.width(), h);
        const int sh = int(src.height() * share);
        // bottom() is the last row inside the rectangle, hence the 1. For a source from row 0, 40
        // high, a share of 0.25 takes 10 rows starting at 30.
        image.source = QRect(src.left(), src.bottom() + 1 - sh, src.width(), sh);
    }
    // A share that rounds down to 0 pixels gives an invalid rectangle and no fill.
    if (image.dest.isValid() && image.source.isValid())
        image.draw(painter, picture, full);
}

} // namespace skin
