#pragma once
// How KX fills the engine's records. Texts are copied only when they fit their field.
#include <xldl/XlRecords.h>

#include <QString>

namespace XlTaskRecords {

// All zero but the URL, the file name, the save folder, resume 1 and one connection.
// False when a text does not fit; the record is then all zero.
bool fillCreateRecord(XlTaskParam *param, const QString &url, const QString &fileName, const QString &folder);
// All zero but the file name, the save folder, both temporary kinds and one connection: what
// XL_DelTempFile needs to find a task's temporary data. False when a text does not fit.
bool fillDefaultRecord(XlTaskParam *param, const QString &fileName, const QString &folder);
// All zero with the "not queried" state, so that a query that changes nothing is seen.
void resetTaskInfo(XlTaskInfo *info);

} // namespace XlTaskRecords
