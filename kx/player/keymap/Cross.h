#pragma once
#include "MarkerOverlay.h"

// The editor's overlay for the aim point of shooting mode: mouse movement steers it.
class Cross : public MarkerOverlay {
    Q_OBJECT
public:
    explicit Cross(QWidget *parent = nullptr);

signals:
    void sendCrossClose(bool close);

private slots:
    void closeBtn_clicked();
};
