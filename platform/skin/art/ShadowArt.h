#pragma once
#include <QImage>

namespace skin {

// The drop-shadow picture of a skinned window (its shadowimage, shadowcorner 20,20,20,20):
// 60 x 60, a dark halo that fades out smoothly over the 20-pixel corners, clear in the middle.
QImage shadowPicture();

} // namespace skin
