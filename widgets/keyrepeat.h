#pragma once
// Tells a held key's auto-repeat from its real release. The X server repeats a
// held key as a release and a press with the same timestamp, and Qt does not always
// mark that release as a repeat (the press may not have been read yet). So a
// release is held back a moment and counts only if no press of the same key with
// the same timestamp follows it.
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class QKeyEvent;

class TKeyRepeatFilter : public QObject {
    Q_OBJECT
public:
    // Both run on the user-interface thread with Qt's key and modifiers.
    using THandler = std::function<void(int key, Qt::KeyboardModifiers modifiers)>;
    TKeyRepeatFilter(THandler onPress, THandler onRelease, QObject* parent = nullptr);

    void Press(const QKeyEvent& event);
    void Release(const QKeyEvent& event);
    // A held-back release takes effect now.
    void Flush();
    // A held-back release is forgotten (everything counts as released anyway).
    void Drop();

private:
    struct TRelease {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp;
    };
    THandler FOnPress;
    THandler FOnRelease;
    std::optional<TRelease> FHeld;
    QTimer FTimer;
};
