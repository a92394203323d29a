// A picture view: shows the last image handed to it and reports mouse presses
// and releases with their button and position, like the dials need.
#pragma once

#include <QImage>
#include <QWidget>

namespace caelidor {

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(QImage image);
    // Repaints only the changed part: elsewhere the new image must match the one shown.
    void setImage(QImage image, const QRegion& changed);
    const QImage& image() const { return image_; }

signals:
    void pressed(Qt::MouseButton button, int x, int y);
    void released(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

} // namespace caelidor
