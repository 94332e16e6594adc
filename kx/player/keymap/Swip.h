#pragma once
#include "DirectionKeyPanel.h"

// The editor's four-way swipe panel: a key per direction makes the emulator swipe that way.
class Swip : public DirectionKeyPanel {
    Q_OBJECT
public:
    explicit Swip(QWidget *parent = nullptr);

signals:
    void sendSwipData(const QString &key, int type);
    void sendSwipClose(bool close);

protected:
    void reportKey(const QString &key, int type) override;
    void reportClose() override;
};
