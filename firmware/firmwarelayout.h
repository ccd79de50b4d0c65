#pragma once
// Builders of the firmware window's two layers: the working controls and the
// wait display that covers them while the flashing tool runs.
#include <QComboBox>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

// The port list; it asks for a fresh list each time it opens, so an adapter
// plugged in meanwhile shows up.
class TPortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void SetBeforePopup(std::function<void()> refresh) { FBeforePopup = std::move(refresh); }
    void showPopup() override;

private:
    std::function<void()> FBeforePopup;
};

// A turning arc; it turns only while enabled and shown.
class TBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TBusyIndicator(QWidget* parent = nullptr);
    bool Animating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Follow();
    QTimer* FTimer;
    int FAngle = 0;
};

struct TFirmwareTools {
    QWidget* LytTools = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QWidget* GPLButtons = nullptr;
    QPushButton* BtCheckUpdate = nullptr;
    QPushButton* BtRecord = nullptr;
    QPushButton* BtFlashErase = nullptr;
    TPortComboBox* CbUART = nullptr;
    QWidget* LytUART = nullptr;
    QToolButton* BtUART = nullptr;
};

struct TFirmwareWait {
    QWidget* LytWait = nullptr;
    TBusyIndicator* AniMsgDlg = nullptr;
    QLabel* Text1 = nullptr;
    QProgressBar* PbProgress = nullptr;
    QPushButton* BtCancel = nullptr;
};

TFirmwareTools BuildFirmwareTools(QWidget* parent);
TFirmwareWait BuildFirmwareWait(QWidget* parent);
// "playtoolbutton" or "stoptoolbutton".
void SetToolButtonStyle(QToolButton* button, const char* style);
// The window's own rules; the main window's style book cascades underneath.
const char* FirmwareStyle();
