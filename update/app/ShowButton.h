#pragma once
#include "CSkinGdipButton.h"

// A CSkinGdipButton that shows the frame its owner picks, whatever the mouse does: a small
// animation that runs frames 0, 1, 2 in turn.
class ShowButton : public CSkinGdipButton {
    Q_OBJECT
public:
    using CSkinGdipButton::CSkinGdipButton;

    void advanceFrame();
    int mode() const { return m_mode; }

protected:
    StateImage current() const override { return StateImage(m_mode); }

private:
    int m_mode = 0;
};
