/*
 * Puts one dimming overlay over a window: TLoading's static calls keep the live overlay in gCover,
 * and HideNow takes any old one down before a new one is made. Each TLoadingCover is a child of
 * the window it covers. It filters input both at the window and across the application, swallowing
 * clicks, wheel turns, keys and shortcuts meant for the window's other controls. It also resizes
 * itself and its contents whenever the window does. Start must follow construction to show it,
 * take the focus and fade it in; HideNow hides it, hands the focus back and deletes it.
 */
#include "firmware/loading.h"

#include "base/handover.h"
#include "firmware/firmwarelayout.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

namespace {
// Both fades, the dimming and the content's opacity, last this long; kDim is the final alpha of
// the black fill.
constexpr int kFadeMs = 200;
constexpr qreal kDim = 0.7;

// Covers its window: paints the dimming, eats the window's clicks and keys, and
// keeps to the window's size.
class TLoadingCover : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal dim READ Dim WRITE SetDim)
public:
    TLoadingCover(QWidget* window, const QString& msg) : QWidget(window), FWindow(window)
    {
        setObjectName(QStringLiteral("LoadingCover"));
        // The cover paints only its translucent fill in paintEvent, so no background is cleared
        // under it and the window shows through.
        setAttribute(Qt::WA_NoSystemBackground);
        // Strong focus lets setFocus in Start take the keyboard, so key events land on the cover,
        // whose handlers accept and drop them.
        setFocusPolicy(Qt::StrongFocus);

        FLayout = new QWidget(this);
        FLayout->setObjectName(QStringLiteral("LoadingLayout"));
        // Dims the indicator and label together; it starts at 0 so nothing shows before Start
        // fades it to 1.
        FFade = new QGraphicsOpacityEffect(FLayout);
        FFade->setOpacity(0);
        FLayout->setGraphicsEffect(FFade);

        FIndicator = new TBusyIndicator(FLayout);
        FIndicator->setObjectName(QStringLiteral("LoadingIndicator"));
        FIndicator->setEnabled(true);

        FLabel = new QLabel(msg, FLayout);
        FLabel->setObjectName(QStringLiteral("LoadingLabel"));
        // It may name a file from the catalogue: text, never markup.
        FLabel->setTextFormat(Qt::PlainText);
        FLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        FLabel->setWordWrap(true);
        FLabel->setFocusPolicy(Qt::NoFocus);
        QFont font = FLabel->font();
        font.setPointSize(13);
        FLabel->setFont(font);
        FLabel->setStyleSheet(QStringLiteral("color: #FEFFFF; background: transparent;"));

        // The window filter catches its Resize. The application filter sees input sent to every
        // object, so keys and shortcuts aimed at the window's controls are stopped even when they
        // never reach the cover.
        window->installEventFilter(this);
        qApp->installEventFilter(this);
        // Sizes the cover to the window now, since no Resize may come for a window that is already
        // laid out.
        Follow();
    }

    ~TLoadingCover() override
    {
        qApp->removeEventFilter(this);
        if (FWindow)
            FWindow->removeEventFilter(this);
    }

    void Start()
    {
        // Recorded before setFocus below moves the focus onto the cover, for RestoreFocus to use.
        FFocusBefore = FWindow ? FWindow->focusWidget() : nullptr;
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
        // Parented to the cover and deleted when finished, so neither animation outlives it; both
        // run side by side.
        auto* dim = new QPropertyAnimation(this, "dim", this);
        dim->setDuration(kFadeMs);
        dim->setStartValue(0.0);
        dim->setEndValue(kDim);
        dim->start(QAbstractAnimation::DeleteWhenStopped);
        auto* fade = new QPropertyAnimation(FFade, "opacity", this);
        fade->setDuration(kFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    qreal Dim() const { return FDim; }
    void SetDim(qreal dim)
    {
        FDim = dim;
        update();
    }
    void SetText(const QString& msg) { FLabel->setText(msg); }
    // The control that had the focus before gets it back.
    void RestoreFocus()
    {
        // Skipped when nothing had the focus, when that control is gone (the QPointer is null), or
        // when it is the cover or inside it.
        if (FFocusBefore && FFocusBefore != this && !isAncestorOf(FFocusBefore))
            FFocusBefore->setFocus(Qt::OtherFocusReason);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor black(0, 0, 0);
        black.setAlphaF(FDim);
        painter.fillRect(rect(), black);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }
    // Tab stays here instead of walking to the window's controls.
    bool focusNextPrevChild(bool) override { return true; }

    // The window's Resize is passed on after Follow, so the window still handles it; for input,
    // Covered's true swallows the event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::Resize) {
            Follow();
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return Covered(watched);
        default:
            return false;
        }
    }

private:
    // A control of the covered window that is not part of the overlay.
    bool Covered(QObject* target) const
    {
        auto* widget = qobject_cast<QWidget*>(target);
        // Events for non-widgets, for the cover and its children, and any events after the window
        // is gone all pass through.
        if (!widget || !FWindow || widget == this || isAncestorOf(widget))
            return false;
        // Only the window and its descendants are blocked; other top-level windows keep their
        // input.
        return widget == FWindow || FWindow->isAncestorOf(widget);
    }

    void Follow()
    {
        if (!FWindow)
            return;
        setGeometry(FWindow->rect());
        FLayout->setGeometry(rect());
        // Example: an 800 × 600 window gives a label 700 wide at (50, 265), centred on y = 300,
        // and the 64-pixel indicator at (368, 193), its centre 75 above the label's; under 100
        // wide the label is 0 wide.
        const int labelWidth = std::max(0, width() - 100);
        constexpr int labelHeight = 70;
        constexpr int indicatorSize = 64;
        const int middle = height() / 2;
        FLabel->setGeometry((width() - labelWidth) / 2, middle - labelHeight / 2, labelWidth, labelHeight);
        // Above the message, as a top margin of -150 on a centred control puts it.
        FIndicator->setGeometry((width() - indicatorSize) / 2, middle - 75 - indicatorSize / 2, indicatorSize,
                                indicatorSize);
    }

    QPointer<QWidget> FWindow;
    QPointer<QWidget> FFocusBefore;
    QWidget* FLayout;
    QGraphicsOpacityEffect* FFade;
    TBusyIndicator* FIndicator;
    QLabel* FLabel;
    qreal FDim = 0;
};

// A QPointer, so it turns null by itself if the cover dies with its window.
QPointer<TLoadingCover> gCover; // touched on the user-interface thread only

void HideNow()
{
    if (TLoadingCover* cover = gCover) {
        // Cleared first, so Current already reports no overlay while this one is taken down.
        gCover = nullptr;
        // Hidden before the focus is handed back, so the cover no longer holds it.
        cover->hide();
        cover->RestoreFocus();
        delete cover;
    }
}
} // namespace

void TLoading::Show(THandOver& ui, QWidget* Frm, const QString& msg)
{
    ui.Sync([Frm, msg] {
        // Any overlay still up, on this window or another, goes first, keeping to one.
        HideNow();
        auto* cover = new TLoadingCover(Frm, msg);
        gCover = cover;
        cover->Start();
    });
}

void TLoading::Hide(THandOver& ui)
{
    ui.Sync([] { HideNow(); });
}

void TLoading::SetText(THandOver& ui, const QString& msg)
{
    // Checked when the queued call runs, since the overlay may have been hidden in between.
    ui.Queue([msg] {
        if (gCover)
            gCover->SetText(msg);
    });
}

QWidget* TLoading::Current()
{
    return gCover;
}

#include "loading.moc"
