#pragma once
// Builders of the two lab pages: the file list and the event list of one file.
#include <QAbstractButton>
#include <QColor>

class QLabel;
class QLineEdit;
class QComboBox;
class TLabListView;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

// A rounded rectangle with a label, used as a button of the play row.
class TRectButton : public QAbstractButton {
    Q_OBJECT
public:
    TRectButton(const char* name, const char* labelName, const QString& text, QWidget* parent);
    void SetFill(const QColor& color);
    QColor Fill() const { return FFill; }
    QLabel* Label() const { return FLabel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* FLabel;
    QColor FFill;
};

struct TLabFilesPage {
    QWidget* TabLabFiles = nullptr;
    QLabel* TxtLabFiles = nullptr;
    QWidget* LayoutLabFile = nullptr;
    QLineEdit* EdLabFileName = nullptr;
    QPushButton* BtLabFileSave = nullptr;
    QWidget* LayoutLabFilesNav = nullptr;
    TLabListView* LVLabFiles = nullptr;
    QPushButton* BtAddLabFile = nullptr;
    // Beside "Adicionar": lab packs in and out (every file of the lab).
    QPushButton* BtLabImport = nullptr;
    QPushButton* BtLabExport = nullptr;
};

struct TLabEventsPage {
    QWidget* TabLabEvents = nullptr;
    // The open file's name, with undo, redo and export.
    QWidget* LytEvtHeader = nullptr;
    QLabel* TxtLabEvents = nullptr;
    QPushButton* BtEvtUndo = nullptr;
    QPushButton* BtEvtRedo = nullptr;
    QPushButton* BtEvtExport = nullptr;
    // Where the event editor puts its settings panels, above the play row.
    QWidget* LytEvtSettings = nullptr;
    QWidget* GPLPlayEvts = nullptr;
    TRectButton* RctLabPlayOnce = nullptr;
    TRectButton* RctLabPlayLoop = nullptr;
    TRectButton* RctLabOut = nullptr;
    TLabListView* LVEvents = nullptr;
    QPushButton* BtEvtAdd = nullptr;
    // Beside "Adicionar": the selected event moves up, down, or gets a copy under it.
    QPushButton* BtEvtUp = nullptr;
    QPushButton* BtEvtDown = nullptr;
    QPushButton* BtEvtDuplicate = nullptr;
};

// The settings panels of the event editor, one per lab, at most one shown.
struct TEventSettings {
    QWidget* LytEvtBuzSettings = nullptr;
    QSpinBox* SBBuzTime = nullptr;
    QLabel* LbBuzTimeVal = nullptr;
    QComboBox* CBBuzFreq = nullptr;
    QLabel* LbBuzFreqVal = nullptr;

    QWidget* LytEvtLedSettings = nullptr;
    QComboBox* CBLedColor = nullptr;
    QSpinBox* SBLedTime = nullptr;
    QLabel* LbLedTimeVal = nullptr;
    QSpinBox* SBLedFreq = nullptr;
    QLabel* LbLedFreqVal = nullptr;

    QWidget* LytEvtProGCarSettings = nullptr;
    QComboBox* ComboBoxPgCarMovimento = nullptr;
    QSpinBox* SpinBoxPgCarTempo = nullptr;
    QLabel* LabelPgCarTempo = nullptr;
    QSlider* TrackBarLabProgCarCurve = nullptr;
    QLabel* LbPgCarCurveVal = nullptr;
    QSlider* TrackBarLabProgCarVel = nullptr;
    QLabel* LbPgCarVelVal = nullptr;
};

TLabFilesPage BuildLabFilesPage(QWidget* parent);
TLabEventsPage BuildLabEventsPage(QWidget* parent);
// Builds the three panels into the event page's settings area, all hidden.
TEventSettings BuildEventSettings(QWidget* area);
// The order the Tab key follows on the two pages.
void SetLabTabOrder(const TLabFilesPage& files, const TLabEventsPage& events, const TEventSettings& settings);
// The lab pages' part of the style book.
const char* LabStyle();
