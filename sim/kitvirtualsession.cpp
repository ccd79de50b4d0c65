#include "sim/kitvirtualsession.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <memory>

namespace {
constexpr int kLingerStep = 50; // ms
constexpr int kLingerLimit = 3000; // ms
} // namespace

TKitVirtualSession::TKitVirtualSession(QObject* parent) : QObject(parent) {}

TKitVirtualSession::~TKitVirtualSession()
{
    delete FWindow.data();
}

std::optional<TKitEndpoint> TKitVirtualSession::TurnOn(QWidget& main)
{
    if (!FWindow) {
        auto* kit = new TKitVirtual;
        if (!kit->IsOpen()) {
            delete kit;
            return std::nullopt;
        }
        // A child window of the main one: it goes with it and stays in front of it.
        FWindow = new TFrmKitVirtual(*kit, &main);
        // The kit goes with its window, after it: the window looks at it until its end.
        kit->setParent(FWindow);
        connect(FWindow, &TFrmKitVirtual::Closed, this, &TKitVirtualSession::CloseRequested);
        FWindow->PlaceBeside(main);
    }
    FWindow->show();
    return FWindow->Kit().Endpoint();
}

void TKitVirtualSession::TurnOff(std::function<bool()> released)
{
    if (!FWindow)
        return;
    QPointer<TFrmKitVirtual> window = FWindow;
    FWindow = nullptr;
    window->disconnect(this);
    window->hide();
    if (!released) {
        window->deleteLater();
        return;
    }
    // Looks every few milliseconds, only while a kit is going: the stop frames of
    // the leave are a few hundred milliseconds of sending at the most.
    auto* linger = new QTimer(window);
    linger->setInterval(kLingerStep);
    auto deadline = std::make_shared<QDeadlineTimer>(kLingerLimit);
    auto seenReleased = std::make_shared<bool>(false);
    connect(linger, &QTimer::timeout, window, [window, released = std::move(released), deadline, seenReleased] {
        // One more look after the link has turned: a datagram sent just before is read first.
        if (*seenReleased || deadline->hasExpired())
            window->deleteLater();
        *seenReleased = released();
    });
    linger->start();
}
