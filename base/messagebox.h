#pragma once
#include <QString>
#include <QStringList>

// Messages to the user. Production shows a modal box with OK and returns when it
// is closed; tests record the text and return at once.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void ShowMessage(const QString& text) = 0;
};

// The one way the window's messages reach the user: each is written to standard
// error at once, so a teacher or a developer keeps a trace, and then shown through
// `shown`. While held (at start-up, until the window is on screen) the showing
// waits, in order, so that no box stands alone before the window it belongs to.
class TReportedMessageBox : public IMessageBox {
public:
    explicit TReportedMessageBox(IMessageBox& shown) : FShown(shown) {}
    void ShowMessage(const QString& text) override;

    void Hold() { FHeld = true; }
    // Shows what waited, then lets later messages through at once.
    void Release();
    bool Held() const { return FHeld; }

private:
    IMessageBox& FShown;
    bool FHeld = false;
    QStringList FWaiting;
};
