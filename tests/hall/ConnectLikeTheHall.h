#pragma once
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"

#include <QMetaMethod>

// Every signal of the record to the item's slot of the same name with "On" in front, as the
// hall connects them; answers how many were connected.
inline int connectLikeTheHall(MorvApkInfo *record, MorvGameListItem *item) {
    int connected = 0;
    const QMetaObject *recordMeta = record->metaObject();
    for (int i = recordMeta->methodOffset(); i < recordMeta->methodCount(); ++i) {
        const QMetaMethod signal = recordMeta->method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        const QByteArray slotSignature = "On" + signal.methodSignature();
        const int slotIndex = item->metaObject()->indexOfSlot(slotSignature.constData());
        if (slotIndex >= 0 && QObject::connect(record, signal, item, item->metaObject()->method(slotIndex)))
            ++connected;
    }
    return connected;
}
