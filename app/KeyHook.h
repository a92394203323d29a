// The application-wide motion-key hook: sees every key before it is dispatched.
#pragma once

#include <QObject>

class TForm1;

namespace caelidor {

class MotionKeyHook : public QObject {
    Q_OBJECT
public:
    explicit MotionKeyHook(TForm1* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isHookedWindow(QObject* watched) const;
    TForm1* form_;
};

} // namespace caelidor
