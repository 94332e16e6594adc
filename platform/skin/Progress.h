#pragma once
#include "Label.h"

namespace skin {

// A label with a range and a value; its fore image fills from the left (or from the bottom
// when not horizontal) in proportion to the value.
class Progress : public Label {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int value() const { return m_value; }
    virtual void setValue(int value);

    void setAttribute(const QString &name, const QString &value) override;

protected:
    void paintStatusImage(QPainter &painter) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    bool m_horizontal = true;
    QString m_foreImage;
};

} // namespace skin
