/*
 * Builds the Kit virtual's window and keeps it in step with the kit's model. The constructor
 * stacks five bands (header, state box, scene pages, devices row, frame log), then connects the
 * kit's Changed to Refresh and FrameLogged to LineLogged. Refresh re-reads the whole model each
 * time and pushes texts, the current scene page, the LED and buzzer states and the buzzer's tone
 * into the widgets. Showing, hiding, minimising and restoring report through UpdateWatched whether
 * anyone can see the window, and closing it emits Closed so its owner turns the kit off.
 */
#include "sim/frmkitvirtual.h"

#include "widgets/controls.h"
#include "widgets/stylecolors.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// kWindowSize is also the fallback room PlaceBeside uses when there is no screen.
constexpr QSize kWindowSize{480, 600};
constexpr QSize kMinimumSize{400, 540};
// Used by PlaceBeside on whichever side the window goes.
constexpr int kGap = 12; // between the two windows

// Selectors match the object names set in the Build functions; renaming either side drops that
// widget's style.
const char* SimStyle()
{
    // The main window's look: its colours, fonts and rounded blue buttons.
    return R"CSS(
TFrmKitVirtual { background: #F4F7FB; }
QLabel { color: #3A3F47; font-family: "DejaVu Sans"; font-size: 14px; }
#SimHeader { background: #FFFFFF; border-bottom: 1px solid #DCE3EC; }
#LbSimTitle { color: #1E90FF; font-family: "Arial Rounded MT Bold"; font-weight: bold; font-size: 22px; }
#LbSimAddress { color: #8A94A3; font-size: 11px; }
#SimStateBox { background: #EAF3FF; border-bottom: 1px solid #D3E4FA; }
#LbSimHeadline { color: #1E90FF; font-weight: bold; font-size: 17px; }
#LbSimDetail { font-size: 14px; }
#LbSimModo { font-size: 13px; font-weight: bold; }
#LbSimCarPlace { font-size: 13px; color: #5B6573; }
#SimDevices { background: #FFFFFF; border-top: 1px solid #DCE3EC; border-bottom: 1px solid #DCE3EC; }
#SimDevices TSimLightView { font-family: "DejaVu Sans"; }
#LbSimSom { font-size: 12px; }
#LbSimQuadros { font-size: 12px; font-weight: bold; }
QListView {
    background: #FFFFFF; border: 1px solid #DCE3EC; border-radius: 8px; color: #3A3F47;
    font-family: "DejaVu Sans"; font-size: 13px; outline: none;
}
QListView:focus { border: 2px solid #1E90FF; }
#LVSimLog { font-family: "DejaVu Sans Mono"; font-size: 12px; }
QListView::item { padding: 2px 6px; }
QListView::item:selected { background: #D3E4FA; color: #0F5FAF; }
#BtSimCentro, #BtSimDesligar {
    background: #1E90FF; color: #FFFFFF; border: none; border-radius: 14px; padding: 5px 14px;
    font-family: "DejaVu Sans"; font-weight: bold; font-size: 13px;
}
#BtSimDesligar { background: #FFFFFF; color: #1E90FF; border: 2px solid #1E90FF; }
#BtSimCentro:hover { background: #1478DA; }
#BtSimDesligar:hover { background: #EAF3FF; }
#BtSimCentro:pressed, #BtSimDesligar:pressed { background: #0F5FAF; color: #FFFFFF; }
#BtSimCentro:focus { border: 2px solid #0F5FAF; }
#BtSimDesligar:focus { border-color: #0F5FAF; }
)CSS";
}

// The name is the style sheet selector; wrap is used for labels whose text can run long.
QLabel* MakeLabel(const char* name, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    return label;
}

// A read-only, single-selection list with no horizontal scrolling, so long lines are cut on the
// right with an ellipsis instead.
QListView* MakeList(const char* name, const QString& accessibleName, QAbstractItemModel* model, QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(accessibleName);
    list->setModel(model);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    return list;
}

// Accessible texts change only when they say something new: each change is an event for screen readers.
void SetDescription(QWidget* widget, const QString& text)
{
    if (widget->accessibleDescription() != text)
        widget->setAccessibleDescription(text);
}
} // namespace

// Both list models are built on the same kit model the views and Refresh read.
TFrmKitVirtual::TFrmKitVirtual(TKitVirtual& kit, QWidget* parent)
    : QWidget(parent, Qt::Window), FKit(kit), FLogModel(kit.Model()), FProgramModel(kit.Model())
{
    setObjectName(QStringLiteral("FrmKitVirtual"));
    setWindowTitle(QStringLiteral("Kit virtual"));
    // The keys stay with the main window, where they drive the car.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QLatin1String(SimStyle()));
    BuildLayout();
    // Connected only after BuildLayout, since Refresh and LineLogged write into the widgets it
    // creates.
    connect(&FKit, &TKitVirtual::Changed, this, &TFrmKitVirtual::Refresh);
    connect(&FKit, &TKitVirtual::FrameLogged, this, &TFrmKitVirtual::LineLogged);
    connect(&FBuzzer, &TSimBuzzer::DeviceChanged, this, &TFrmKitVirtual::ShowSound);
    // Fills the sound label and every state text before the kit sends its first signal.
    ShowSound();
    Refresh();
    setMinimumSize(kMinimumSize);
    resize(kWindowSize);
}

TFrmKitVirtual::~TFrmKitVirtual()
{
    // The kit outlives the window, so no Changed or FrameLogged reaches Refresh or LineLogged
    // while this window's members are being destroyed.
    FKit.disconnect(this);
}

void TFrmKitVirtual::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildStateBox());
    // Only the scene pages stretch: extra height goes to the pictures, while the log keeps its
    // fixed height.
    layout->addWidget(BuildScenes(), 1);
    layout->addWidget(BuildDevices());
    layout->addWidget(BuildLog());
    // Tab goes Desligar, Centralizar carro, program list, sound switch, log.
    setTabOrder(FTurnOff, FCentre);
    setTabOrder(FCentre, FProgramList);
    setTabOrder(FProgramList, FSound);
    setTabOrder(FSound, FLog);
}

QWidget* TFrmKitVirtual::BuildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("SimHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* title = MakeLabel("LbSimTitle", header);
    title->setText(QStringLiteral("Kit virtual"));
    auto* address = MakeLabel("LbSimAddress", header);
    // Set once here: it shows the bound port, or says that no local UDP port could be opened.
    address->setText(FKit.IsOpen() ? QStringLiteral("Recebe os comandos em 127.0.0.1, porta %1").arg(FKit.Port())
                                   : QStringLiteral("Não foi possível abrir uma porta UDP local para o Kit virtual."));
    // Turning the Kit virtual off from here is closing its window.
    FTurnOff = new QPushButton(QStringLiteral("Desligar"), header);
    FTurnOff->setObjectName(QStringLiteral("BtSimDesligar"));
    FTurnOff->setAccessibleName(QStringLiteral("Desligar o Kit virtual"));
    FTurnOff->setCursor(Qt::PointingHandCursor);
    // close() leads to closeEvent, which emits Closed.
    connect(FTurnOff, &QPushButton::clicked, this, &QWidget::close);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title);
    texts->addWidget(address);
    auto* box = new QHBoxLayout(header);
    box->setContentsMargins(14, 8, 14, 6);
    box->addLayout(texts, 1);
    box->addWidget(FTurnOff, 0, Qt::AlignVCenter);
    return header;
}

QWidget* TFrmKitVirtual::BuildStateBox()
{
    auto* state = new QWidget(this);
    state->setObjectName(QStringLiteral("SimStateBox"));
    state->setAttribute(Qt::WA_StyledBackground);
    FHeadline = MakeLabel("LbSimHeadline", state, true);
    FModeLine = MakeLabel("LbSimModo", state, true);
    FDetail = MakeLabel("LbSimDetail", state, true);
    FDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* box = new QVBoxLayout(state);
    box->setContentsMargins(14, 8, 14, 8);
    box->setSpacing(2);
    box->addWidget(FHeadline);
    box->addWidget(FModeLine);
    box->addWidget(FDetail);
    return state;
}

QWidget* TFrmKitVirtual::BuildScenes()
{
    // Three pages, in order: the floor page (floor, arm, car place row), the motor view and the
    // program list; Refresh falls back to widget(0), so the floor page must stay first.
    FScenes = new QStackedWidget(this);
    FScenes->setObjectName(QStringLiteral("SimScenes"));
    const TSimKit& model = FKit.Model();

    auto* floorPage = new QWidget(FScenes);
    FFloor = new TSimFloorView(model, floorPage);
    FFloor->setObjectName(QStringLiteral("SimFloor"));
    FFloor->setAccessibleName(QStringLiteral("Piso com o carro visto de cima"));
    FArm = new TSimArmView(model, floorPage);
    FArm->setObjectName(QStringLiteral("SimArm"));
    FArm->setAccessibleName(QStringLiteral("Braço e garra vistos de lado"));
    FCarPlace = MakeLabel("LbSimCarPlace", floorPage);
    FCentre = new QPushButton(QStringLiteral("Centralizar carro"), floorPage);
    FCentre->setObjectName(QStringLiteral("BtSimCentro"));
    FCentre->setAccessibleName(QStringLiteral("Centralizar carro"));
    FCentre->setCursor(Qt::PointingHandCursor);
    // Fixed size, so the car place label takes the rest of the row.
    FCentre->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(FCentre, &QPushButton::clicked, &FKit, &TKitVirtual::ResetCar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 6);
    row->addWidget(FCarPlace, 1);
    row->addWidget(FCentre);
    auto* pictures = new QHBoxLayout;
    pictures->setContentsMargins(0, 0, 0, 0);
    pictures->setSpacing(0);
    // The floor takes all spare width; the arm keeps its own size beside it.
    pictures->addWidget(FFloor, 1);
    pictures->addWidget(FArm);
    auto* floorBox = new QVBoxLayout(floorPage);
    floorBox->setContentsMargins(0, 0, 0, 0);
    floorBox->setSpacing(2);
    floorBox->addLayout(pictures, 1);
    floorBox->addLayout(row);
    FScenes->addWidget(floorPage);

    FMotor = new TSimMotorView(model, FScenes);
    FMotor->setObjectName(QStringLiteral("SimMotor"));
    FMotor->setAccessibleName(QStringLiteral("Motor do lab motor"));
    FScenes->addWidget(FMotor);

    FProgramPage = new QWidget(FScenes);
    FProgramList = MakeList("LVSimProgram", QStringLiteral("Eventos de lab no kit"), &FProgramModel, FProgramPage);
    auto* programBox = new QVBoxLayout(FProgramPage);
    programBox->setContentsMargins(12, 8, 12, 8);
    programBox->setSpacing(6);
    programBox->addWidget(FProgramList, 1);
    FScenes->addWidget(FProgramPage);
    return FScenes;
}

QWidget* TFrmKitVirtual::BuildDevices()
{
    auto* devices = new QWidget(this);
    devices->setObjectName(QStringLiteral("SimDevices"));
    devices->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(devices);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    struct TLedSpec {
        const char* name;
        const char* text;
        QColor colour;
    };
    // Red, yellow, green: this order must match the leds array in Refresh, which fills FLeds by
    // the same index.
    const TLedSpec specs[3] = {{"SimLedVermelho", "Vermelho", QColor(0xF1, 0x08, 0x08)},
                               {"SimLedAmarelo", "Amarelo", QColor(0xFF, 0xC1, 0x07)},
                               {"SimLedVerde", "Verde", QColor(0x2E, 0xB8, 0x3C)}};
    for (int i = 0; i < 3; ++i) {
        FLeds[i] = new TSimLightView(QLatin1String(specs[i].text), specs[i].colour, devices);
        FLeds[i]->setObjectName(QLatin1String(specs[i].name));
        // For example "Vermelho" gives the accessible name "LED vermelho".
        FLeds[i]->setAccessibleName(QStringLiteral("LED ") + QString::fromLatin1(specs[i].text).toLower());
        row->addWidget(FLeds[i], 1);
    }
    FBuzzerLight = new TSimLightView(QStringLiteral("Buzzer"), StyleColor::Blue, devices);
    FBuzzerLight->setObjectName(QStringLiteral("SimBuzzer"));
    row->addWidget(FBuzzerLight, 1);

    auto* soundBox = new QVBoxLayout;
    soundBox->setSpacing(2);
    FSound = new TSwitch(devices);
    FSound->setObjectName(QStringLiteral("SwSimSom"));
    FSound->setAccessibleName(QStringLiteral("Som do buzzer"));
    FSound->setFocusPolicy(Qt::StrongFocus);
    // The switch starts on; toggling it mutes or unmutes the buzzer and then rewrites the sound
    // label.
    FSound->setChecked(true);
    connect(FSound, &TSwitch::toggled, this, [this](bool on) {
        FBuzzer.SetMuted(!on);
        ShowSound();
    });
    FSoundLabel = MakeLabel("LbSimSom", devices, true);
    FSoundLabel->setAlignment(Qt::AlignHCenter);
    soundBox->addWidget(FSound, 0, Qt::AlignHCenter);
    soundBox->addWidget(FSoundLabel);
    row->addLayout(soundBox, 1);
    return devices;
}

QWidget* TFrmKitVirtual::BuildLog()
{
    auto* box = new QWidget(this);
    FLogCount = MakeLabel("LbSimQuadros", box);
    FLogCount->setText(QStringLiteral("Quadros recebidos: 0 · com erro: 0"));
    FLog = MakeList("LVSimLog", QStringLiteral("Quadros recebidos"), &FLogModel, box);
    FLog->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Six lines: the pictures above get the rest of the window.
    FLog->setFixedHeight(FLog->fontMetrics().lineSpacing() * 6 + 24);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 6, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(FLogCount);
    layout->addWidget(FLog, 1);
    return box;
}

void TFrmKitVirtual::LineLogged(const TSimLogLine&)
{
    // Follows the newest line unless the user scrolled back to read.
    QScrollBar* bar = FLog->verticalScrollBar();
    // Measured before the line is added, because LineAdded raises the maximum; the 2 px slack
    // still counts value 98 of maximum 100 as at the end.
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    FLogModel.LineAdded();
    if (atEnd)
        FLog->scrollToBottom();
    const TSimKit& model = FKit.Model();
    FLogCount->setText(
        QStringLiteral("Quadros recebidos: %1 · com erro: %2").arg(model.FramesReceived()).arg(model.FramesFaulty()));
    // The count turns red at the first faulty frame and stays red, since the style is set only
    // while it is empty.
    if (model.FramesFaulty() > 0 && FLogCount->styleSheet().isEmpty())
        FLogCount->setStyleSheet(QStringLiteral("color: #D32F2F;"));
}

void TFrmKitVirtual::Refresh()
{
    const TSimKit& model = FKit.Model();
    FHeadline->setText(SimHeadline(model));
    FModeLine->setText(SimModeLine(model));
    FDetail->setText(SimDetail(model));

    const TSimScene scene = SimScene(model);
    // MOTOR shows the motor view, PROGRAM the program page, and any other scene the floor page.
    QWidget* page = scene == TSimScene::MOTOR     ? static_cast<QWidget*>(FMotor)
                    : scene == TSimScene::PROGRAM ? FProgramPage
                                                  : FScenes->widget(0);
    FScenes->setCurrentWidget(page);
    FArm->setVisible(SimShowsArm(model));
    // Only the current page is asked to repaint; a page that becomes current is painted anyway
    // when it is shown.
    if (scene == TSimScene::FLOOR) {
        FFloor->update();
        FArm->update();
    } else if (scene == TSimScene::MOTOR) {
        FMotor->update();
    }
    const QString place = SimCarPlace(model);
    FCarPlace->setText(place);
    // The floor's description joins the car's text with its place, so a screen reader hears both.
    SetDescription(FFloor, SimCarText(model) + QStringLiteral(". Carro em ") + place);
    // For example arm 90 and claw 30 give "Braço em 90°, garra em 30°".
    SetDescription(FArm, QStringLiteral("Braço em %1°, garra em %2°").arg(model.Arm()).arg(model.Claw()));
    SetDescription(FMotor, SimMotorText(model));

    FProgramModel.Refresh();
    SetDescription(FProgramList, SimProgramState(model));
    // Same order as FLeds: red, yellow, green.
    const std::uint8_t leds[3] = {KitDevice::LED_RED, KitDevice::LED_YELLOW, KitDevice::LED_GREEN};
    for (int i = 0; i < 3; ++i) {
        const TSimLed led = model.Led(leds[i]);
        FLeds[i]->SetState(led.lit, TSimKit::LedText(led));
    }
    const int hz = model.BuzzerHz();
    // A frequency of 0 or less shows the light off with "em silêncio"; 440 shows it lit with "440
    // Hz".
    FBuzzerLight->SetState(hz > 0, hz > 0 ? QStringLiteral("%1 Hz").arg(hz) : QStringLiteral("em silêncio"));
    // The tone is passed on every refresh; muting is kept apart in the buzzer, set by the sound
    // switch.
    FBuzzer.SetTone(hz);
}

void TFrmKitVirtual::ShowSound()
{
    QString text;
    // With no sound output the label says so, whatever the switch shows.
    if (!FBuzzer.HasDevice())
        text = QStringLiteral("Sem saída de som");
    else
        text = FSound->isChecked() ? QStringLiteral("Som ligado") : QStringLiteral("Som desligado");
    FSoundLabel->setText(text);
    // Screen readers hear the same state on the switch itself.
    FSound->setAccessibleDescription(text);
}

void TFrmKitVirtual::PlaceBeside(const QWidget& main)
{
    const QRect frame = main.frameGeometry();
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the room is taken as three window sizes (1440 × 1800) from the main
    // window's top-left corner.
    const QRect room = screen ? screen->availableGeometry() : QRect(frame.topLeft(), kWindowSize * 3);
    const int width = frameGeometry().width();
    // Right of the main window first: main right edge 899 and width 480 give x 911, which stays if
    // 911 + 480 fits inside the room.
    int x = frame.right() + kGap;
    if (x + width > room.right())
        x = frame.left() - kGap - width;
    if (x < room.left())
        x = std::max(room.left(), room.right() - width);
    // Top edges line up with the main window, but never above the top of the room.
    move(x, std::max(room.top(), frame.top()));
}

void TFrmKitVirtual::closeEvent(QCloseEvent* event)
{
    // Accepting lets the window close; Closed tells the owner to turn the Kit virtual off.
    event->accept();
    emit Closed();
}

void TFrmKitVirtual::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing, hiding and window state changes each re-report whether the window can be seen.
    UpdateWatched();
}

void TFrmKitVirtual::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    UpdateWatched();
}

void TFrmKitVirtual::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdateWatched();
}

void TFrmKitVirtual::UpdateWatched()
{
    // When false, the kit drops its 33 ms animation ticks and wakes only for the model's next
    // timed change; turning true makes it catch up and send Changed at once.
    FKit.SetWatched(isVisible() && !isMinimized());
}
