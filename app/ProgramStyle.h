// The system's style, but for one picture: the menu bar's overflow button's.
#pragma once

#include <QProxyStyle>

namespace caelidor {

// Qt's own picture for the overflow button is a PNG file that Qt decodes by asking every
// image-format plug-in installed (GIF, ICO, JPEG and libjpeg with it) whether it can read
// it, when the menu bar is made, before the first frame. Ours is drawn.
class ProgramStyle : public QProxyStyle {
public:
    // Over the style named key: the one Qt chose (the system's, or -style, QT_STYLE_OVERRIDE).
    explicit ProgramStyle(const QString& key) : QProxyStyle(key) {}
    QIcon standardIcon(StandardPixmap picture, const QStyleOption* option,
                       const QWidget* widget) const override;
};

} // namespace caelidor
