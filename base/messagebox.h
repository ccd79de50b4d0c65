#pragma once
#include <QString>

// Messages to the user. Production shows a modal box with OK and returns when it
// is closed; tests record the text and return at once.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void ShowMessage(const QString& text) = 0;
    // A question with yes and no; true for yes. Without a way to ask, the answer is no.
    virtual bool Confirm(const QString& /*text*/) { return false; }
};
