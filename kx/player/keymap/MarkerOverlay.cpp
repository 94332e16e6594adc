/*
 * Builds the picture-and-button form of an editor marker; after that, resize events alone keep the
 * close button in its corner, so callers that change the size need not place it.
 */
#include "MarkerOverlay.h"

#include "ui_MarkerOverlay.h"

#include <QResizeEvent>

MarkerOverlay::MarkerOverlay(QWidget *parent, const QString &name, int defaultEdge)
    : ChangeableDialog(parent), m_ui(new Ui::MarkerOverlay) {
    // Set before setupUi, whose generated code gives an object name only where none is set.
    if (objectName().isEmpty())
        setObjectName(name);
    m_ui->setupUi(this);
    setStyleSheet(QStringLiteral("QDialog{border-image: url(:/res/res/keymap/%1);}").arg(name));
    resize(defaultEdge, defaultEdge);
}

MarkerOverlay::~MarkerOverlay() {
    delete m_ui;
}

QPushButton *MarkerOverlay::closeButton() const {
    return m_ui->closeBtn;
}

void MarkerOverlay::resizeEvent(QResizeEvent *event) {
    QPushButton *close = m_ui->closeBtn;
    close->setGeometry(event->size().width() - close->width() - 5, 5, close->width(), close->height());
}
