#pragma once
#include <skin/SkinWindow.h>

// The installer's own message box, titled "Kestrix助手提示弹窗" by its caller: one text, an OK
// button (`msg_down`, result 1), an optional cancel button (`msg_cancel`, 2); closing it any
// other way gives 0.
class CMessageBoxFrameWnd : public skin::SkinWindow {
public:
    CMessageBoxFrameWnd(const QString &skinZip, QWidget *owner);

    // After create(), before the box is shown.
    void setMessage(const QString &text, int fontIndex, bool showCancel);

protected:
    void notify(const skin::SkinNotify &notification) override;
};
