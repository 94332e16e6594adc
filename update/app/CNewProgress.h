#pragma once
#include <QProgressBar>

// The flat two-colour progress bar of the download screen.
class CNewProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit CNewProgress(QWidget *parent = nullptr);

    // Pixels from the left edge that the bar fills at the current position.
    int filledWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
