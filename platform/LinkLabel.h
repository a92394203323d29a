// A hyperlink label: hand cursor, its FocusFont while the mouse is over it, and a click
// reported like any label's.
#pragma once

#include <QFont>
#include <QLabel>

namespace caelidor {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // Shown instead of the label's own font while the mouse is over it.
    void setFocusFont(const QFont& font) { focusFont_ = font; }
    const QFont& focusFont() const { return focusFont_; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont ownFont_, focusFont_;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace caelidor
