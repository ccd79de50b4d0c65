#include "widgets/keyrepeat.h"

#include <QKeyEvent>

namespace {
// The repeat's press comes with its release; this only covers reading it late.
constexpr int kPairWindowMs = 50;
} // namespace

TKeyRepeatFilter::TKeyRepeatFilter(THandler onPress, THandler onRelease, QObject* parent)
    : QObject(parent), FOnPress(std::move(onPress)), FOnRelease(std::move(onRelease))
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(kPairWindowMs);
    connect(&FTimer, &QTimer::timeout, this, &TKeyRepeatFilter::Flush);
}

void TKeyRepeatFilter::Press(const QKeyEvent& event)
{
    if (FHeld) {
        if (FHeld->key == event.key() && FHeld->timestamp == event.timestamp()) {
            // The other half of a repeat: the key never went up.
            FHeld.reset();
            FTimer.stop();
        } else {
            Flush();
        }
    }
    FOnPress(event.key(), event.modifiers());
}

void TKeyRepeatFilter::Release(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return;
    Flush();
    FHeld = TRelease{event.key(), event.modifiers(), event.timestamp()};
    FTimer.start();
}

void TKeyRepeatFilter::Flush()
{
    FTimer.stop();
    if (!FHeld)
        return;
    const TRelease release = *FHeld;
    FHeld.reset();
    FOnRelease(release.key, release.modifiers);
}

void TKeyRepeatFilter::Drop()
{
    FTimer.stop();
    FHeld.reset();
}
