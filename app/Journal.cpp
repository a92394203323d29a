// The window's side of the journal: an entry from the readout, and the menu shortcuts
// (Ctrl+A adds one) that win over an editor's own meaning of the key.
#include "app/Unit1.h"

#include "app/JournalPanel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

using namespace caelidor;

namespace {

// A menu shortcut wins over the focused control's own meaning of the key: Ctrl+A adds an
// entry even in an editor, where it would select all.
class MenuShortcutsFirst : public QObject {
public:
    explicit MenuShortcutsFirst(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        for (const QAction* action : window_->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                event->ignore(); // not the widget's: the shortcut map gets the key
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

void TForm1::InstallMenuShortcutFilter() {
    qApp->installEventFilter(new MenuShortcutsFirst(this));
}

// An entry with the readout of the mode shown; formatting it redraws that mode's dials.
void TForm1::addJournalEntry() {
    const bool horizontal = horizontalMode();
    const AxisReadout axis1 = horizontal ? FormatAzimuth(FAxis1) : FormatRightAscension(FAxis1);
    const AxisReadout axis2 = horizontal ? FormatAltitude(FAxis2) : FormatDeclination(FAxis2);
    journal->addEntry(horizontal, axis1, axis2);
}
