#pragma once
#include <QDialog>
#include <QPoint>

namespace Ui {
class Tap;
}

// One key at one point of the editor: a 60 x 60 marker with a key field. The key is a letter or
// digit (upper-cased), or "Up", "Down", "Left", "Right" or "Space" for the arrow keys and the
// space bar. Reports its key with its centre whenever the key changes; closing only hides it.
class Tap : public QDialog {
    Q_OBJECT
public:
    // key: simplified; empty for a new tap, whose field then takes the focus.
    Tap(QWidget *parent, const QString &key);
    ~Tap() override;

    QString key() const { return m_key; }
    // The point the key taps, in the parent's coordinates; the centre of the marker wherever the
    // parent has room for the marker around it.
    QPoint centerPoint() const { return m_point; }
    // point is taken within the parent, its edges included. Near an edge the marker is drawn
    // moved in, whole and with its close button in reach, and the point stays where it is.
    void setCenterPoint(QPoint point);
    // Hides the tap when its field shows k (simplified); reports nothing.
    void closeIfKey(const QString &k);

signals:
    void sendDrag(bool);
    void sendTapDelete(const QString &key);
    void sendTapData(const QString &key, const QPoint &point);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void on_closeBtn_clicked();
    void on_lineEdit_textEdited(const QString &text);

private:
    // One character in 30-pixel type, or a key word of up to five in type of up to 15 pixels that
    // shows it whole.
    // Empty: the look of one character; else the look of that word.
    void setWordLook(const QString &word);
    int wordPixelSize(const QString &word) const;

    Ui::Tap *m_ui;
    QString m_key;
    QPoint m_point;
    // At the last press: the point and the pointer's global position.
    QPoint m_pressPoint;
    QPoint m_pressGlobalPos;
};
