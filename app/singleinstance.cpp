/*
 * Keeps one running copy per data folder. Acquire takes a lock file in the folder without waiting
 * and, once it holds it, listens on a local socket whose name is derived from the folder's
 * absolute path. A later copy that fails to acquire calls AskFirstToFront, which sends one "front"
 * line and waits for an "ok" line. The first copy runs the front-request callback on its own
 * thread before answering. SecondCopyMessage then picks the text the later copy shows, depending
 * on whether that exchange succeeded.
 */
#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray kFront = QByteArrayLiteral("front\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");

// One name per folder (and so per user): copies on other folders do not meet.
QString ServerName(const QString& folder)
{
    // Making the path absolute lets a relative and an absolute spelling of the same folder reach
    // the same server.
    const QString path = QFileInfo(folder).absoluteFilePath();
    // Hashing turns any path, whatever characters it holds, into a name of a fixed length: the
    // prefix plus 24 hex digits.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("zelvora-") + QString::fromLatin1(hash);
}
} // namespace

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), FName(ServerName(folder)), FLock(QDir(folder).filePath(QStringLiteral("zelvora.lock")))
{
    // Held for the whole run, however long: never taken over while its holder lives.
    FLock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close();
}

bool TSingleInstance::Acquire()
{
    // A timeout of 0 tries once and returns at once, so a second copy learns straight away that
    // the folder is taken.
    if (!FLock.tryLock(0))
        return false;
    FServer = new QLocalServer(this);
    // Only the same user may connect to the socket.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left there belongs to a copy that is gone.
    QLocalServer::removeServer(FName);
    FServer->listen(FName);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        // One newConnection may stand for several peers, so all pending ones are drained.
        while (QLocalSocket* peer = FServer->nextPendingConnection()) {
            // The peers are children of the server; each one is freed once it hangs up.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Until a whole line has arrived nothing is read, and the next readyRead tries
                // again. Any line other than "front" gets no answer, so the asking copy times out.
                if (!peer->canReadLine() || peer->readLine() != kFront)
                    return;
                if (FFrontRequest)
                    FFrontRequest();
                // The answer goes out after the callback, so "ok" means the request was handled.
                peer->write(kDone);
                peer->flush();
            });
        }
    });
    return true;
}

bool TSingleInstance::AskFirstToFront()
{
    QLocalSocket socket;
    socket.connectToServer(FName);
    // Each step waits at most kAnswerMs. With no first copy listening, the connection fails and
    // the result is false.
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(kFront);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    // The answer may arrive in pieces, so the wait repeats until a whole line is there.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerMs))
            return false;
    }
    return socket.readLine() == kDone;
}

QString SecondCopyMessage(bool firstAnswered)
{
    if (firstAnswered)
        return QStringLiteral("O Zelvora já está aberto. A janela dele foi trazida para a frente; use-a em vez de "
                              "abrir outra.");
    return QStringLiteral("O Zelvora já está aberto nesta conta. Feche a outra janela do Zelvora antes de abrir "
                          "outra vez.");
}
