// Where the telescope points and where it should go: the coordinate mode buttons, the
// readout fields (which take a typed target while one has the focus), the GOTO button with
// the stored offsets it subtracts, and the two dials.
#pragma once

#include "coords/Angles.h"
#include "coords/DialRenderer.h"
#include "link/Frames.h"

#include <QObject>
#include <QRect>
#include <QVector>

#include <array>
#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace caelidor {

class ImageView;

class PositionPanel : public QObject {
    Q_OBJECT
public:
    // What GOTO subtracts from the typed target, per coordinate mode, in counts.
    struct Offsets {
        std::uint16_t azimuth = 0, altitude = 0, rightAscension = 0, declination = 0;
        friend bool operator==(const Offsets&, const Offsets&) = default;
    };
    // The readout of both axes in the mode shown.
    struct Readout {
        bool horizontal;
        AxisReadout axis1, axis2;
    };

    // modeBar: the bordered panel the two mode buttons go in; area: where the entry panel
    // and the dials go.
    PositionPanel(QWidget* area, QWidget* modeBar);

    bool horizontal() const;
    TelescopeAngle axis1() const { return axis1_; }
    TelescopeAngle axis2() const { return axis2_; }
    // A target is being typed: the readout leaves the fields alone.
    bool editing() const { return editing_; }
    const Offsets& offsets() const { return offsets_; }
    void setOffsets(const Offsets& offsets) { offsets_ = offsets; }
    // The fields and GOTO in keyboard order.
    QList<QWidget*> tabOrder() const;
    // The value a dial of this kind last drew (degrees): where its arrows point from.
    double lastDrawn(DialKind kind) const { return lastDrawn_[std::size_t(kind)]; }

    // Shows a position; each axis's dial is drawn on the way.
    void showAxis1(TelescopeAngle angle);
    void showAxis2(TelescopeAngle angle);
    // The readout for a journal entry; its dials are drawn again on the way.
    Readout readout();
    // A layout gave the dials new places: drawn again at their size.
    void placeDials(const QRect& axis1, const QRect& axis2);
    // Night vision came or went: the fields take the new palette's grounds, the dials its reds.
    void setNight(bool night);

    // The mode menu's items.
    void showHorizontal();
    void showEquatorial();
    // The offset menu's items: forget, keep the typed target, add the typed target.
    void resetOffsets();
    void storeOffsets();
    void adjustOffsets();
    // A place chosen elsewhere (the finder), in counts of the mode shown: the fields show
    // it and it goes as GOTO sends a typed place, less the offsets.
    void goToPlace(TelescopeAngle axis1, TelescopeAngle axis2);
    // The window is active again: a field that lost the focus meanwhile got no focus-out.
    void windowActivated();

signals:
    void modeChanged(bool horizontal);
    void editingChanged(bool editing);
    // The place to send (the typed one less the offsets) and the place typed.
    void gotoWanted(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2,
                    std::uint16_t typedAxis1, std::uint16_t typedAxis2);
    // A mouse button on a dial: where and how large the dial is, for the slew it means.
    void axis1DialPressed(int x, int width);
    void axis2DialPressed(int y, int height);
    void dialReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One axis's fields: sign (declination-like axes only), whole, minutes, seconds.
    struct Fields {
        QLineEdit *sign, *whole, *minutes, *seconds;
    };
    struct FieldNames {
        const char *sign, *whole, *minutes, *seconds;
        int y;
        bool hours = false;
    };
    static Fields newFields(QWidget* panel, const FieldNames& names);

    void modeClicked();
    void setEditing(bool editing);
    void paintFields();
    void goTo();
    bool fieldKey(QChar key);
    std::uint16_t typedAxis1() const;
    std::uint16_t typedAxis2() const;
    void drawDial(ImageView* dial, DialKind kind, double value);
    AxisReadout axis1Readout() const;
    AxisReadout axis2Readout() const;
    // Both dials for the axes shown; the readout they were drawn from.
    Readout drawDials();

    QToolButton* horizontalButton_;
    QToolButton* equatorialButton_;
    QFrame* entryBar_;
    QFrame* horizontalEntry_;
    QFrame* equatorialEntry_;
    QLabel* azimuthCaption_;
    QLabel* altitudeCaption_;
    Fields azimuth_, altitude_, rightAscension_, declination_;
    QVector<QLineEdit*> fields_; // all fourteen
    QPushButton* gotoButton_;
    ImageView* axis1Dial_;
    ImageView* axis2Dial_;

    TelescopeAngle axis1_ = 0, axis2_ = 0;
    bool editing_ = false;
    bool night_ = false;
    Offsets offsets_;
    std::array<double, 4> lastDrawn_{};
};

} // namespace caelidor
