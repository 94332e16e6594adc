/*
 * Fills a skinned message box and turns the button clicked into the window's result. The caller
 * sets the text first, `notify` adds the title and the position at "windowinit", and a later click
 * closes the box with 1, 2 or 0.
 */
#include "CMessageBoxFrameWnd.h"

#include <skin/Label.h>

CMessageBoxFrameWnd::CMessageBoxFrameWnd(const QString &skinZip, QWidget *owner)
    : skin::SkinWindow(skinZip, QStringLiteral("messagebox.xml"), QStringLiteral("MessageBoxMainWnd"), owner) {}

void CMessageBoxFrameWnd::setMessage(const QString &text, int fontIndex, bool showCancel) {
    if (auto *cancel = findControl(QStringLiteral("msg_cancel")))
        cancel->setVisible(showCancel);
    if (auto *label = findControl<skin::Label>(QStringLiteral("errr_text"))) {
        label->setFont(fontIndex);
        label->setText(text);
    }
}

void CMessageBoxFrameWnd::notify(const skin::SkinNotify &n) {
    if (n.type == QLatin1String("windowinit")) {
        if (auto *title = findControl(QStringLiteral("msg_title")))
            title->setText(QStringLiteral("Kestrix助手"));
        centerWindow();
        return;
    }
    // Clicks on other controls leave the box open; `sender` has to be there, as its name picks the
    // result.
    if (n.type != QLatin1String("click") || !n.sender)
        return;
    const QString name = n.sender->name();
    if (name == QLatin1String("msg_down"))
        closeWindow(1);
    else if (name == QLatin1String("msg_cancel"))
        closeWindow(2);
    else if (name == QLatin1String("closebtn"))
        closeWindow(0);
}
