/*
 * Reads a skin's XML in one forward pass and builds its control tree. build() runs a short-lived
 * Parser: run() checks the Window tag and takes its attributes, then goes through the children,
 * sending Font tags to the resources and the single other child to readControl(), which calls
 * itself for nested controls. The first problem is kept in m_error, which stops the loops, and the
 * result then carries the error text instead of a tree.
 */
#include "SkinBuilder.h"

#include "Button.h"
#include "Containers.h"
#include "Label.h"
#include "Progress.h"
#include "SkinAttributes.h"
#include "SkinResources.h"

#include <QXmlStreamReader>

namespace skin {

namespace {

// Far beyond any real skin; a deeper one is damaged, and the kit's walks over the tree
// (layout, painting, look-ups) stay shallow.
constexpr int kMaxDepth = 64;

// Good for one run(), since the stream reader cannot go back. It keeps references to the resources
// and the factory, so both must outlive it, as they do inside build().
class Parser {
public:
    Parser(const QByteArray &xml, SkinResources &resources, const SkinBuilder::Factory &custom)
        : m_xml(xml), m_resources(resources), m_custom(custom) {}

    SkinBuilder::Result run() {
        SkinBuilder::Result result;
        // Damaged XML and a well-formed file with another outer tag both end here; hasError()
        // tells them apart for the message.
        if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("Window")) {
            result.error = m_xml.hasError() ? where(m_xml.errorString()) : QStringLiteral("the skin has no Window tag");
            return result;
        }
        readWindow(result.window);
        std::unique_ptr<Control> root;
        // Fonts may stand before or after the root control, but only directly under Window: deeper
        // down, a Font tag is looked up as a control.
        while (m_error.isEmpty() && m_xml.readNextStartElement()) {
            const QString tag = m_xml.name().toString();
            if (tag == QLatin1String("Font")) {
                readFont();
            } else if (!root) {
                root.reset(readControl(1));
            } else {
                m_error = where(QStringLiteral("a second root control <%1>").arg(tag));
            }
        }
        // An XML error only makes readNextStartElement() return false, just as a closing tag does,
        // so it has to be asked for here. A tree read halfway is then dropped with root.
        if (m_error.isEmpty() && m_xml.hasError())
            m_error = where(m_xml.errorString());
        if (m_error.isEmpty() && !root)
            m_error = QStringLiteral("the skin has no controls");
        if (!m_error.isEmpty()) {
            result.error = m_error;
            return result;
        }
        result.root = std::move(root);
        return result;
    }

private:
    // The text is filled in last, so a "%1" inside it is not taken for a placeholder.
    QString where(const QString &what) const { return QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(what); }

    void readWindow(WindowAttributes &w) {
        using namespace SkinAttributes;
        // Names match in any case, and attributes not listed here are ignored. One that is absent
        // keeps the default from WindowAttributes.
        for (const QXmlStreamAttribute &a : m_xml.attributes()) {
            const QString name = a.name().toString().toLower();
            const QString value = a.value().toString();
            if (name == QLatin1String("size"))
                w.size = size(value);
            else if (name == QLatin1String("caption"))
                w.caption = margins(value);
            else if (name == QLatin1String("sizebox"))
                w.sizeBox = margins(value);
            else if (name == QLatin1String("roundcorner"))
                w.roundCorner = size(value);
            else if (name == QLatin1String("bktrans"))
                w.bkTrans = boolean(value);
            else if (name == QLatin1String("showshadow"))
                w.showShadow = boolean(value);
            else if (name == QLatin1String("shadowimage"))
                w.shadowImage = value;
            else if (name == QLatin1String("shadowcorner"))
                w.shadowCorner = margins(value);
        }
    }

    void readFont() {
        const QXmlStreamAttributes a = m_xml.attributes();
        QFont font;
        font.setFamily(a.value(QLatin1String("name")).toString());
        // A missing or malformed size reads as 0, and Qt accepts only pixel sizes above 0.
        font.setPixelSize(qMax(1, a.value(QLatin1String("size")).toInt()));
        font.setBold(SkinAttributes::boolean(a.value(QLatin1String("bold")).toString()));
        font.setItalic(SkinAttributes::boolean(a.value(QLatin1String("italic")).toString()));
        font.setUnderline(SkinAttributes::boolean(a.value(QLatin1String("underline")).toString()));
        // Fonts without an id are numbered in the order they come.
        int id = m_nextFont;
        if (a.hasAttribute(QLatin1String("id"))) {
            bool ok = false;
            id = SkinAttributes::number(a.value(QLatin1String("id")).toString(), &ok);
            if (!ok) {
                m_error = where(QStringLiteral("font id \"%1\" out of range").arg(a.value(QLatin1String("id"))));
                return;
            }
        }
        // Numbering goes on from an explicit id: a font with id 5 makes the next one without an id
        // number 6. The range check in number() keeps the + 1 from overflowing.
        m_nextFont = id + 1;
        m_resources.addFont(id, font, SkinAttributes::boolean(a.value(QLatin1String("default")).toString()));
        // Moves on to the closing Font tag. Otherwise the next readNextStartElement() in run()
        // would meet that tag, return false and end the loop over Window's children early.
        m_xml.skipCurrentElement();
    }

    // Builds the control at the reader's current start tag with everything below it, and leaves
    // the reader at its closing tag. The caller owns the result. Null means m_error is set.
    Control *readControl(int depth) {
        const QString tag = m_xml.name().toString();
        // The root is at depth 1, so 64 levels pass and the 65th is refused. This bounds the
        // recursion here as well.
        if (depth > kMaxDepth) {
            m_error = where(QStringLiteral("controls nested deeper than %1").arg(kMaxDepth));
            return nullptr;
        }
        // The kit's own tags come first, so the custom factory cannot replace them.
        Control *control = SkinBuilder::createStandard(tag);
        if (!control && m_custom)
            control = m_custom(tag);
        if (!control) {
            m_error = where(QStringLiteral("unknown control <%1>").arg(tag));
            return nullptr;
        }
        // Frees the control on each early way out; release() at the end hands it over.
        std::unique_ptr<Control> owned(control);
        // Attributes are applied in the order they are written, before any child is read. Names
        // are lower-cased, values passed on untouched.
        for (const QXmlStreamAttribute &a : m_xml.attributes())
            control->setAttribute(a.name().toString().toLower(), a.value().toString());
        auto *container = dynamic_cast<Container *>(control);
        // readNextStartElement() returns false at this control's own closing tag, which keeps each
        // level of the recursion to its own children. A child is complete, with its attributes and
        // its own children, when it is added.
        while (m_error.isEmpty() && m_xml.readNextStartElement()) {
            if (!container) {
                m_error = where(QStringLiteral("<%1> cannot hold controls").arg(tag));
                break;
            }
            if (Control *child = readControl(depth + 1))
                container->add(child);
        }
        return m_error.isEmpty() ? owned.release() : nullptr;
    }

    QXmlStreamReader m_xml;
    SkinResources &m_resources;
    const SkinBuilder::Factory &m_custom;
    QString m_error;
    int m_nextFont = 0;
};

} // namespace

SkinBuilder::Result SkinBuilder::build(const QByteArray &xml, SkinResources &resources, const Factory &custom) {
    return Parser(xml, resources, custom).run();
}

// Tags are matched with exact case. The caller owns the new control.
Control *SkinBuilder::createStandard(const QString &tag) {
    if (tag == QLatin1String("Control"))
        return new Control;
    if (tag == QLatin1String("Container"))
        return new Container;
    if (tag == QLatin1String("VerticalLayout"))
        return new VerticalLayout;
    if (tag == QLatin1String("HorizontalLayout"))
        return new HorizontalLayout;
    if (tag == QLatin1String("TabLayout"))
        return new TabLayout;
    if (tag == QLatin1String("Label"))
        return new Label;
    if (tag == QLatin1String("Text"))
        return new Text;
    if (tag == QLatin1String("Button"))
        return new Button;
    if (tag == QLatin1String("Option") || tag == QLatin1String("CheckBox"))
        return new Option;
    if (tag == QLatin1String("Edit"))
        return new Edit;
    if (tag == QLatin1String("Progress"))
        return new Progress;
    return nullptr;
}

} // namespace skin
