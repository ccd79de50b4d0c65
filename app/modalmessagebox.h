#pragma once
#include "base/messagebox.h"

class QWidget;

// A modal box with an OK button over the main window.
class TModalMessageBox : public IMessageBox {
public:
    explicit TModalMessageBox(QWidget* parent) : FParent(parent) {}
    void ShowMessage(const QString& text) override;
    bool Confirm(const QString& text) override;

private:
    QWidget* FParent;
};
