#pragma once
// For the start-up benchmark: once any widget of the application has been painted
// for the first time, prints the monotonic clock in nanoseconds on standard output
// and quits. The first expose paints the whole window in one pass; the queued quit
// runs after that pass, so the whole first frame is drawn.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <time.h>

class TQuitAfterFirstPaint : public QObject {
public:
    TQuitAfterFirstPaint() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !FPainted) {
            FPainted = true;
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FPainted = false;
};
