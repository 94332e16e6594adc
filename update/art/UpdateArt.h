#pragma once
#include <QImage>
#include <QString>
#include <QVector>

// The pictures of Update's window and message box, drawn in one flat style: a dark navy field,
// white and grey texts, the orange accent of the progress bar. Button pictures are strips of
// equal frames side by side, one per button state.
struct UpdateArtImage {
    QString type; // resource type: "PNG" or "png" (":/<type>/<id>"), "icon" for the program icon
    int id = 0;
    QImage image;
};

QVector<UpdateArtImage> drawUpdateArt();
