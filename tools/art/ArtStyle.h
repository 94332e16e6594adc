#pragma once
#include <QColor>
#include <QPainter>
#include <QRectF>

// One flat style for all drawn art: the dark panel palette of the hall, a green accent for
// confirming things and a blue one for progress; strokes scale with the glyph's box.
namespace ArtStyle {
inline const QColor panel{0x28, 0x2C, 0x38};
inline const QColor panelDark{0x1D, 0x21, 0x2A};
inline const QColor panelLight{0x35, 0x3F, 0x5E};
inline const QColor muted{0x61, 0x6A, 0x83};
inline const QColor text{0xB6, 0xC0, 0xDE};
inline const QColor bright{0xFF, 0xFF, 0xFF};
inline const QColor green{0x0B, 0xA5, 0x20};
inline const QColor greenLight{0x13, 0xC0, 0x2A};
inline const QColor blue{0x40, 0x65, 0xD1};
inline const QColor blueLight{0x5A, 0x7F, 0xF0};
inline const QColor shadow{6, 0, 1};

// Glyphs, each drawn inside box in one colour.
void close(QPainter &p, const QRectF &box, const QColor &c);
void minus(QPainter &p, const QRectF &box, const QColor &c);
void gear(QPainter &p, const QRectF &box, const QColor &c);
void chevron(QPainter &p, const QRectF &box, const QColor &c, bool pointsRight);
void gamepad(QPainter &p, const QRectF &box, const QColor &c, const QColor &hole);
void bag(QPainter &p, const QRectF &box, const QColor &c, const QColor &hole);
void plusCircle(QPainter &p, const QRectF &box, const QColor &c, const QColor &sign);
void play(QPainter &p, const QRectF &box, const QColor &c);
void download(QPainter &p, const QRectF &box, const QColor &c);
void upArrow(QPainter &p, const QRectF &box, const QColor &c);
void check(QPainter &p, const QRectF &box, const QColor &c);
void phone(QPainter &p, const QRectF &box, const QColor &c);
void qrMark(QPainter &p, const QRectF &box, const QColor &c);
void keyboard(QPainter &p, const QRectF &box, const QColor &c);
void camera(QPainter &p, const QRectF &box, const QColor &c);
// A speaker with waves (sound on), or with a cross (muted); plus adds a "+" for louder.
void speaker(QPainter &p, const QRectF &box, const QColor &c, bool muted, bool plus = false);
void backArrow(QPainter &p, const QRectF &box, const QColor &c);
void rotateArrow(QPainter &p, const QRectF &box, const QColor &c);
void fullScreen(QPainter &p, const QRectF &box, const QColor &c);
void question(QPainter &p, const QRectF &box, const QColor &c);
void trash(QPainter &p, const QRectF &box, const QColor &c);
void square(QPainter &p, const QRectF &box, const QColor &c);
void shakePhone(QPainter &p, const QRectF &box, const QColor &c);
// Four small triangles pointing out of the box's centre.
void fourArrows(QPainter &p, const QRectF &box, const QColor &c);
// A filled rounded square with a gamepad: the program's logo.
void logo(QPainter &p, const QRectF &box);

// Text in the forms' font, centred in box.
void label(QPainter &p, const QRectF &box, const QString &text, const QColor &c, int pixelSize, bool bold = false);
} // namespace ArtStyle
