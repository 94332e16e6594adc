#pragma once
#include "DirectionKeyPanel.h"

// The editor's four-way tilt panel: a key per direction makes the emulator tilt that way.
class Tilt : public DirectionKeyPanel {
    Q_OBJECT
public:
    explicit Tilt(QWidget *parent = nullptr);

signals:
    void sendTiltData(const QString &key, int type);
    void sendTiltClose(bool close);

protected:
    void reportKey(const QString &key, int type) override;
    void reportClose() override;
};
