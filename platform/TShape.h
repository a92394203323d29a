// A shape control drawing a circle with a one-pixel black pen and a brush colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace caelidor {

class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_{128, 0, 0};
};

} // namespace caelidor
