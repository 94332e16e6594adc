#pragma once
#include "ChangeableDialog.h"

namespace Ui {
class MarkerOverlay;
}
class QPushButton;

// The form shared by the aim cross, fire button and direction pad: the overlay's picture
// (a border image stretched over the whole overlay) and a close button kept 5 pixels from the
// top-right corner. The subclass connects closeButton() to its own close slot.
class MarkerOverlay : public ChangeableDialog {
    Q_OBJECT
public:
    // name: the object name and the picture's stem under :/res/res/keymap/.
    MarkerOverlay(QWidget *parent, const QString &name, int defaultEdge);
    ~MarkerOverlay() override;

protected:
    QPushButton *closeButton() const;
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::MarkerOverlay *m_ui;
};
