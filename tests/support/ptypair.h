#pragma once
// A pair of connected pseudo terminals made by socat: the driver opens one end,
// the test plays the module on the other through a plain descriptor.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class TPtyPair {
public:
    TPtyPair()
    {
        FNear = FDir.filePath(QStringLiteral("ttyA"));
        FFar = FDir.filePath(QStringLiteral("ttyB"));
        FSocat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FSocat.start(QStringLiteral("socat"),
                     {QStringLiteral("pty,raw,echo=0,link=") + FNear, QStringLiteral("pty,raw,echo=0,link=") + FFar});
        QDeadlineTimer ready(5000);
        while (!ready.hasExpired() && !(QFileInfo::exists(FNear) && QFileInfo::exists(FFar)))
            QThread::msleep(5);
        if (QFileInfo::exists(FFar))
            FFarFd = ::open(FFar.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~TPtyPair()
    {
        if (FFarFd >= 0)
            ::close(FFarFd);
        Unplug();
    }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool Ready() const { return FFarFd >= 0; }
    // The end the driver opens.
    const QString& Near() const { return FNear; }
    // Ends socat: both ends vanish, as when the adapter is pulled out.
    void Unplug()
    {
        if (FSocat.state() != QProcess::NotRunning) {
            FSocat.kill();
            FSocat.waitForFinished(3000);
        }
    }
    bool Write(const QByteArray& bytes) const
    {
        return ::write(FFarFd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // What reaches the far end within `ms`, stopping once `count` bytes are in.
    QByteArray Read(int count, int ms = 3000) const
    {
        QByteArray got;
        QDeadlineTimer deadline(ms);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd fd{FFarFd, POLLIN, 0};
            if (::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(FFarFd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, qsizetype(n));
        }
        return got;
    }
    int FarFd() const { return FFarFd; }

private:
    QTemporaryDir FDir;
    QProcess FSocat;
    QString FNear;
    QString FFar;
    int FFarFd = -1;
};
