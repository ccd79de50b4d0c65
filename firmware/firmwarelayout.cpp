/*
 * Builds the firmware window's widgets in code: a port list that refreshes itself before it opens,
 * a turning arc that animates only while enabled and visible, the tool layer (log above a
 * three-row button grid) and the wait layer (spinner, message, progress bar, cancel button) that
 * the window lays over the grid. The builders only create and lay out widgets and return their
 * pointers in plain structs; the parent passed in owns them through Qt's parent tree, and the
 * caller connects the signals. Colours come from object names and the "styleLookup" property,
 * which the sheet from FirmwareStyle matches, so renaming an object drops its styling.
 */
#include "firmware/firmwarelayout.h"

#include "widgets/stylecolors.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The callback runs before Qt builds the popup, so the popup already shows the list read just now;
// with no callback set it opens as a plain combo box.
void TPortComboBox::showPopup()
{
    if (FBeforePopup)
        FBeforePopup();
    QComboBox::showPopup();
}

// The timer is a child of the widget and is deleted with it; it is created stopped, so nothing
// turns until Follow starts it.
TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this))
{
    // Each tick adds 12 degrees, so one full turn takes 30 ticks of 30 ms, about 0.9 s; the modulo
    // keeps the angle between 0 and 348.
    FTimer->setInterval(30);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FAngle = (FAngle + 12) % 360;
        update();
    });
}

// True only while Follow has the timer running, that is, while the widget is enabled and visible.
bool TBusyIndicator::Animating() const
{
    return FTimer->isActive();
}

void TBusyIndicator::Follow()
{
    // No timer ticks while nobody can see it.
    if (isEnabled() && isVisible())
        FTimer->start();
    else
        FTimer->stop();
}

// The base handler runs first; only enabled changes matter here, because showing and hiding have
// their own handlers.
void TBusyIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        Follow();
}

// The base class shows the widget before Follow runs, so isVisible is already true when Follow
// checks it.
void TBusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Follow();
}

// The base class hides the widget before Follow runs, so isVisible is already false and the timer
// stops.
void TBusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Follow();
}

// The square is the smaller side less 16: a 100 by 100 widget gives side 84 at (8, 8). A faint
// full ring is drawn, then a 100-degree arc; Qt counts angles in sixteenths of a degree,
// counter-clockwise, so the negated angle turns the arc clockwise.
void TBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 16;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor faint = StyleColor::Blue;
    faint.setAlpha(60);
    painter.setPen(QPen(faint, 6));
    painter.drawEllipse(box);
    painter.setPen(QPen(StyleColor::Blue, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(box, -FAngle * 16, 100 * 16);
}

namespace {
// The object name lets the sheet's rules find the button, and the expanding policy lets the grid's
// equal stretches share out the space.
QPushButton* MakeButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return button;
}
} // namespace

// Any style other than "stoptoolbutton" gets the play icon and the open-port tooltip.
void SetToolButtonStyle(QToolButton* button, const char* style)
{
    const QString name = QLatin1String(style);
    button->setProperty("styleLookup", name);
    button->setIcon(QIcon(name == QLatin1String("stoptoolbutton") ? QStringLiteral(":/images/stop.svg")
                                                                  : QStringLiteral(":/images/play.svg")));
    button->setToolTip(name == QLatin1String("stoptoolbutton") ? QStringLiteral("Fechar a porta")
                                                               : QStringLiteral("Abrir a porta"));
    // The property selects the colours; the style sheet must look again.
    button->style()->unpolish(button);
    // Polishing again applies the rule for the new property value at once.
    button->style()->polish(button);
}

// The log takes stretch 1, so it gets all the height the 150-pixel button grid leaves; equal
// stretches split the grid into two columns and three rows.
TFirmwareTools BuildFirmwareTools(QWidget* parent)
{
    TFirmwareTools tools;
    tools.LytTools = new QWidget(parent);
    tools.LytTools->setObjectName(QStringLiteral("LytTools"));
    auto* column = new QVBoxLayout(tools.LytTools);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    tools.Memo = new QPlainTextEdit(tools.LytTools);
    tools.Memo->setObjectName(QStringLiteral("Memo"));
    tools.Memo->setReadOnly(true);
    tools.Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Wrapping anywhere lets a long run without spaces, such as a path, still fit the width.
    tools.Memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    column->addWidget(tools.Memo, 1);

    tools.GPLButtons = new QWidget(tools.LytTools);
    tools.GPLButtons->setObjectName(QStringLiteral("GPLButtons"));
    tools.GPLButtons->setFixedHeight(150);
    auto* grid = new QGridLayout(tools.GPLButtons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int row = 0; row < 3; ++row)
        grid->setRowStretch(row, 1);

    tools.BtCheckUpdate = MakeButton("BtCheckUpdate", QStringLiteral("Buscar atualizações"), tools.GPLButtons);
    tools.BtRecord = MakeButton("BtRecord", QStringLiteral("Gravar firmware"), tools.GPLButtons);
    tools.BtFlashErase = MakeButton("BtFlashErase", QStringLiteral("Limpar flash"), tools.GPLButtons);

    tools.CbUART = new TPortComboBox(tools.GPLButtons);
    tools.CbUART->setObjectName(QStringLiteral("CbUART"));
    tools.CbUART->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A minimum of 8 characters keeps a long port description from widening the grid's right
    // column.
    tools.CbUART->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    tools.CbUART->setMinimumContentsLength(8);

    tools.LytUART = new QWidget(tools.GPLButtons);
    tools.LytUART->setObjectName(QStringLiteral("LytUART"));
    auto* uartRow = new QHBoxLayout(tools.LytUART);
    uartRow->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the open and close button to the right edge of its cell.
    uartRow->addStretch(1);
    tools.BtUART = new QToolButton(tools.LytUART);
    tools.BtUART->setObjectName(QStringLiteral("BtUART"));
    tools.BtUART->setFixedSize(60, 40);
    tools.BtUART->setIconSize({24, 24});
    tools.BtUART->setCursor(Qt::PointingHandCursor);
    // Starts in the play state, which stands for a closed port.
    SetToolButtonStyle(tools.BtUART, "playtoolbutton");
    uartRow->addWidget(tools.BtUART);

    // Left column: the three action buttons; right column: the port list above the port button;
    // cell (2, 1) stays empty.
    grid->addWidget(tools.BtCheckUpdate, 0, 0);
    grid->addWidget(tools.CbUART, 0, 1, Qt::AlignVCenter);
    grid->addWidget(tools.BtRecord, 1, 0);
    grid->addWidget(tools.LytUART, 1, 1);
    grid->addWidget(tools.BtFlashErase, 2, 0);
    column->addWidget(tools.GPLButtons);
    return tools;
}

TFirmwareWait BuildFirmwareWait(QWidget* parent)
{
    // It covers the buttons, not the log: the tool's lines stay readable while it runs.
    TFirmwareWait wait;
    wait.LytWait = new QWidget(parent);
    wait.LytWait->setObjectName(QStringLiteral("LytWait"));
    // Without this attribute a plain QWidget does not paint the #LytWait background from the
    // sheet.
    wait.LytWait->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(wait.LytWait);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);

    wait.AniMsgDlg = new TBusyIndicator(wait.LytWait);
    wait.AniMsgDlg->setObjectName(QStringLiteral("AniMsgDlg"));
    wait.AniMsgDlg->setFixedSize(100, 100);
    // Created disabled so its timer does not run; ShowWait enables it together with the layer.
    wait.AniMsgDlg->setEnabled(false);
    row->addWidget(wait.AniMsgDlg, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch(1);
    wait.Text1 = new QLabel(QStringLiteral("Aguarde ..."), wait.LytWait);
    wait.Text1->setObjectName(QStringLiteral("Text1"));
    wait.Text1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(wait.Text1);

    wait.PbProgress = new QProgressBar(wait.LytWait);
    wait.PbProgress->setObjectName(QStringLiteral("PbProgress"));
    wait.PbProgress->setRange(0, 100);
    wait.PbProgress->setTextVisible(true);
    // "%p" is Qt's placeholder for the percentage, so 42 shows as "42 %".
    wait.PbProgress->setFormat(QStringLiteral("%p %"));
    wait.PbProgress->setFixedHeight(22);
    // Keeps its room while hidden, so the button below does not jump.
    QSizePolicy keep = wait.PbProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    wait.PbProgress->setSizePolicy(keep);
    wait.PbProgress->hide();
    column->addWidget(wait.PbProgress);

    wait.BtCancel = new QPushButton(QStringLiteral("Cancelar"), wait.LytWait);
    wait.BtCancel->setObjectName(QStringLiteral("BtCancel"));
    wait.BtCancel->setCursor(Qt::PointingHandCursor);
    wait.BtCancel->setFixedSize(130, 36);
    column->addWidget(wait.BtCancel, 0, Qt::AlignLeft);
    // The stretches above and below centre the message, bar and button vertically.
    column->addStretch(1);
    row->addLayout(column, 1);

    // Returned hidden; ShowWait places it, raises it over the grid and shows it.
    wait.LytWait->hide();
    return wait;
}

// Returns a pointer to a string literal, valid for the whole program; its selectors use the object
// names and the styleLookup values set by the builders above.
const char* FirmwareStyle()
{
    return R"CSS(
TFrmFirmware { background: #F4F7FB; }
#Memo {
    background: #FFFFFF; color: #3A3F47; border: 1px solid #DCE3EC; border-radius: 8px;
    font-family: "DejaVu Sans Mono"; font-size: 12px; padding: 4px;
}
#GPLButtons QPushButton {
    background: #1E90FF; color: #FFFFFF; border: none; border-radius: 10px;
    font-family: "DejaVu Sans"; font-weight: bold; font-size: 14px; padding: 4px 8px;
}
#GPLButtons QPushButton:hover { background: #1478DA; }
#GPLButtons QPushButton:pressed { background: #0F5FAF; }
#GPLButtons QPushButton:disabled { background: #B9D6F5; }
#CbUART {
    background: #FFFFFF; color: #3A3F47; border: 1px solid #B9C6D6; border-radius: 8px;
    font-family: "DejaVu Sans"; font-size: 13px; padding: 6px 8px; min-height: 24px;
}
#CbUART:disabled { color: #A0A8B3; }
#CbUART::drop-down { border: none; width: 26px; }
#CbUART::down-arrow { image: url(:/images/combo_arrow.svg); width: 12px; height: 12px; }
#CbUART QAbstractItemView { background: #FFFFFF; color: #3A3F47; selection-background-color: #EAF3FF; selection-color: #1E90FF; }
QToolButton[styleLookup="playtoolbutton"] { background: #2EAD5B; border: none; border-radius: 10px; }
QToolButton[styleLookup="playtoolbutton"]:hover { background: #25934C; }
QToolButton[styleLookup="stoptoolbutton"] { background: #E0483E; border: none; border-radius: 10px; }
QToolButton[styleLookup="stoptoolbutton"]:hover { background: #C43A31; }
QToolButton[styleLookup]:disabled { background: #C9D1DB; }
#LytWait { background: #FFFFFF; border-top: 1px solid #DCE3EC; }
#Text1 { color: #1E90FF; font-family: "DejaVu Sans"; font-weight: bold; font-size: 18px; }
#PbProgress {
    background: #FFFFFF; border: 1px solid #B9D6F5; border-radius: 6px; color: #3A3F47;
    font-family: "DejaVu Sans"; font-size: 12px; text-align: center;
}
#PbProgress::chunk { background: #1E90FF; border-radius: 5px; }
#BtCancel {
    background: #FFFFFF; color: #E0483E; border: 2px solid #E0483E; border-radius: 10px;
    font-family: "DejaVu Sans"; font-weight: bold; font-size: 14px;
}
#BtCancel:hover { background: #FDECEA; }
#BtCancel:disabled { color: #C9D1DB; border-color: #C9D1DB; }
)CSS";
}
