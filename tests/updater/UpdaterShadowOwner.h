#pragma once
// A frameless 721 x 420 window, as large as Update's, with the updater's shadow and one button.
#include "CWndShadow.h"

#include <QPushButton>
#include <QWidget>

class UpdaterShadowOwner : public QWidget {
public:
    UpdaterShadowOwner() : QWidget(nullptr, Qt::FramelessWindowHint), button(this) {
        setFixedSize(721, 420);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(61, 64, 73));
        setPalette(palette);
        button.setGeometry(300, 200, 120, 40);
        button.setText(QStringLiteral("OK"));
    }
    // After the window exists, as the dialog does it at set-up.
    void createShadow() { shadow.create(this); }

    QPushButton button;
    CWndShadow shadow;
};
