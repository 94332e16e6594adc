#pragma once
#include "MarkerOverlay.h"

// The editor's overlay for the fire point of shooting mode: the left mouse button taps it.
class Fire : public MarkerOverlay {
    Q_OBJECT
public:
    explicit Fire(QWidget *parent = nullptr);

signals:
    void sendFireClose(bool close);

private slots:
    void closeBtn_clicked();
};
