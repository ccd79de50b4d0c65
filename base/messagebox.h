#pragma once
#include <QString>
#include <QStringList>

// Messages to the user. Production shows a modal box with OK and returns when it
// is closed; tests record the text and return at once.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void ShowMessage(const QString& text) = 0;
    // A question with yes and no; true for yes. Without a way to ask, the answer is no.
    virtual bool Confirm(const QString& /*text*/) { return false; }
};

// The refusal of every action that needs the kit while the computer is off its network.
inline const QString kNeedKit = QStringLiteral("Conecte-se em seu Zelvora primeiro!");

// The one way the window's messages reach the user: each is written to standard
// error at once, so a teacher or a developer keeps a trace, and then shown through
// `shown`. While held (at start-up, until the window is on screen) the showing
// waits, in order, so that no box stands alone before the window it belongs to.
class TReportedMessageBox : public IMessageBox {
public:
    explicit TReportedMessageBox(IMessageBox& shown) : FShown(shown) {}
    void ShowMessage(const QString& text) override;
    // Questions come from the user's own actions, after the window is up.
    bool Confirm(const QString& text) override { return FShown.Confirm(text); }

    void Hold() { FHeld = true; }
    // Shows what waited, then lets later messages through at once.
    void Release();
    bool Held() const { return FHeld; }

private:
    IMessageBox& FShown;
    bool FHeld = false;
    QStringList FWaiting;
};
