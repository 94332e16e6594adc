#pragma once
#include "Control.h"

#include <QByteArray>
#include <QMargins>
#include <QSize>
#include <functional>
#include <memory>

namespace skin {

class SkinResources;

// The attributes of a skin's Window tag.
struct WindowAttributes {
    QSize size;
    QMargins caption; // "l,t,r,b": the drag area is x in [l, width - r), y in [t, b)
    QMargins sizeBox; // resize borders; all 0: fixed size
    QSize roundCorner;
    bool bkTrans = false;
    bool showShadow = false;
    QString shadowImage;
    QMargins shadowCorner;
};

// Builds a control tree from a skin file. The kit's tags: Control, Container, VerticalLayout,
// HorizontalLayout, TabLayout, Label, Text, Button, Option, CheckBox, Edit, Progress; any other
// tag is asked of the custom factory (the window's builder callback). Window carries the
// window's attributes and its Font tags (id, name, size, bold, italic, underline, default).
// Controls nested more than 64 deep make the skin unreadable, like any other damage.
class SkinBuilder {
public:
    using Factory = std::function<Control *(const QString &tag)>;

    struct Result {
        WindowAttributes window;
        std::unique_ptr<Control> root;
        QString error; // why the skin could not be built; root is null then
    };

    static Result build(const QByteArray &xml, SkinResources &resources, const Factory &custom);
    // A control of one of the kit's own tags, or null.
    static Control *createStandard(const QString &tag);
};

} // namespace skin
