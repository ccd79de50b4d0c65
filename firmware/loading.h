#pragma once
// The busy overlay: dims a window, turns a busy indicator and shows a message
// over it while background work runs. At most one at a time; any thread may
// call these, they hand over to the user-interface thread and wait.
#include <QString>

class QWidget;
class THandOver;

class TLoading {
public:
    TLoading() = delete;
    // Replaces an overlay that is still shown, wherever it is.
    static void Show(THandOver& ui, QWidget* Frm, const QString& msg);
    // Harmless with no overlay.
    static void Hide(THandOver& ui);
    // The shown overlay's message; nothing without one. Returns at once.
    static void SetText(THandOver& ui, const QString& msg);
    // User-interface thread: the overlay shown now, if any.
    static QWidget* Current();
};
