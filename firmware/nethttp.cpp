/*
 * Runs blocking HTTP requests on the calling thread. Each call builds its own
 * QNetworkAccessManager and request and hands the reply to TReplyWait. TReplyWait spins a local
 * event loop until the reply finishes, a timer fires or the TNetAbort's generation moves. A
 * readyRead handler drains the reply as data comes, and once more after the loop. NetRequest
 * gathers a small body in memory and throws on any stop. TNetHTTP::Get streams the body into a
 * device, optionally feeding a hash, and reports size limits and write failures in TDownload
 * rather than throwing.
 */
#include "firmware/nethttp.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace {
// Enough to keep a loopback transfer at full speed while memory stays flat.
constexpr qint64 kReadBuffer = 1 << 20;
// The largest read Get makes at a time and the read buffer of NetRequest's replies; kAbortPollMs
// is how often TReplyWait looks for an Abort.
constexpr qint64 kChunk = qint64{256} * 1024;
constexpr int kAbortPollMs = 50;

void Configure(QNetworkRequest& request, const QList<QSslCertificate>& trusted)
{
    // With no certificates given, the default configuration's authorities stay; given ones replace
    // them entirely.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!trusted.isEmpty())
        ssl.setCaCertificates(trusted);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Errors that say the transfer itself failed; the others only carry an HTTP status.
bool TransportFailed(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    const int code = int(error);
    // QNetworkReply numbers its content errors 201–299 and its server errors 401–499; these come
    // with an HTTP status, so ContentNotFoundError with a 404 is not a transport failure and the
    // caller sees the status instead.
    return !((code >= 201 && code < 300) || (code >= 401 && code < 500));
}

// Spins a local event loop until the reply ends, watching the time-outs and the abort.
class TReplyWait {
public:
    TReplyWait(QNetworkReply* reply, const TNetTimeouts& timeouts, const TNetAbort* abort)
        : FReply(reply), FAbort(abort), FGeneration(abort ? abort->Generation() : 0)
    {
        FConnect.setSingleShot(true);
        FConnect.setInterval(timeouts.connect);
        FSilence.setSingleShot(true);
        // One silence timer serves both the response and send limits, using the longer one; every
        // sign of life below restarts it, and the first also stops the connect timer.
        FSilence.setInterval(std::max(timeouts.response, timeouts.send));
        FPoll.setInterval(kAbortPollMs);
        QObject::connect(&FConnect, &QTimer::timeout, [this] { Stop(QStringLiteral("tempo de conexão esgotado")); });
        QObject::connect(&FSilence, &QTimer::timeout,
                         [this] { Stop(QStringLiteral("o servidor não respondeu a tempo")); });
        // An Abort from another thread sends no event to wake this loop, so the generation is
        // polled.
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            if (FAbort && FAbort->Generation() != FGeneration)
                Stop(QStringLiteral("operação cancelada"));
        });
        const auto alive = [this] {
            FConnect.stop();
            FSilence.start();
        };
        QObject::connect(reply, &QNetworkReply::encrypted, alive);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, alive);
        QObject::connect(reply, &QNetworkReply::readyRead, alive);
        QObject::connect(reply, &QNetworkReply::uploadProgress, alive);
        // The abort in Stop makes the reply finish, which quits the loop as well.
        QObject::connect(reply, &QNetworkReply::finished, &FLoop, &QEventLoop::quit);
    }

    void Run()
    {
        // An abort already counted ends the reply before the loop starts; a reply that has
        // finished, for that reason or on its own, skips the loop.
        if (FAbort && FAbort->Generation() != FGeneration)
            Stop(QStringLiteral("operação cancelada"));
        if (FReply->isFinished())
            return;
        FConnect.start();
        FPoll.start();
        FLoop.exec();
        // Stopped so no timer fires on a finished reply after Run returns.
        FConnect.stop();
        FSilence.stop();
        FPoll.stop();
    }

    // An empty reason ends the transfer quietly: the caller knows why.
    void Stop(const QString& reason)
    {
        // Only the first reason counts; later timers or polls change nothing.
        if (FStopped)
            return;
        FStopped = true;
        FReason = reason;
        FReply->abort();
    }
    bool Stopped() const { return FStopped; }
    const QString& Reason() const { return FReason; }

private:
    QNetworkReply* FReply;
    const TNetAbort* FAbort;
    quint64 FGeneration;
    QEventLoop FLoop;
    QTimer FConnect;
    QTimer FSilence;
    QTimer FPoll;
    bool FStopped = false;
    QString FReason;
};

// In the user's words; Qt's own text is English.
QString Failure(QNetworkReply* reply)
{
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("servidor não encontrado (%1)").arg(reply->url().host());
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("conexão recusada");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o servidor fechou a conexão");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("tempo esgotado");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("o certificado do servidor não é confiável");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("sem rede");
    // Errors not listed keep Qt's own text inside the message.
    default:
        return QStringLiteral("falha de rede (%1)").arg(reply->errorString());
    }
}

int Status(QNetworkReply* reply)
{
    // Zero when no status arrived, as after a failed connection.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

TNetReply NetRequest(const QByteArray& method, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                     const TNetTimeouts& timeouts, const QList<QSslCertificate>& trusted, const TNetAbort* abort,
                     qint64 maxBytes, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    Configure(request, trusted);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!body.isEmpty() && !contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // A GET without a body uses get; every other method, or a GET with a body, goes through
    // sendCustomRequest.
    std::unique_ptr<QNetworkReply> reply(
        body.isEmpty() && method == "GET" ? manager.get(request) : manager.sendCustomRequest(request, method, body));
    // Read as it comes, so a reply that never ends stops at the limit instead of filling memory.
    reply->setReadBufferSize(kChunk);
    TReplyWait wait(reply.get(), timeouts, abort);
    QByteArray content;
    const auto take = [&] {
        if (wait.Stopped())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Checked before reading. An announced length over the limit stops at once; otherwise the
        // bytes held plus those waiting may not pass it. With maxBytes 1000, 800 held and 300
        // waiting, the reply stops and none of the 300 is kept.
        if ((length.isValid() && length.toLongLong() > maxBytes) ||
            content.size() + reply->bytesAvailable() > maxBytes) {
            wait.Stop(QStringLiteral("a resposta do servidor passa de %1 bytes").arg(maxBytes));
            return;
        }
        content += reply->readAll();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
    wait.Run();
    // Takes bytes still buffered when finished quit the loop.
    take();
    // A stop by the wait comes before any error of the reply, since abort itself sets one.
    if (wait.Stopped())
        throw TNetError(wait.Reason());
    const int status = Status(reply.get());
    // HTTP error statuses return normally with their body; only a missing status or a transport
    // error throws.
    if (status == 0 || TransportFailed(reply->error()))
        throw TNetError(Failure(reply.get()));
    return {status, content};
}

TDownload TNetHTTP::Get(const QUrl& url, QIODevice& sink, qint64 maxBytes, const TProgress& progress,
                        QCryptographicHash* hash)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    Configure(request, FSettings.trusted);
    request.setRawHeader("Accept", FSettings.accept);
    request.setRawHeader("User-Agent", FSettings.userAgent);
    // The bytes as the server holds them: a length announced for a compressed body says nothing of the file.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(kReadBuffer);

    TDownload result;
    qint64 total = -1;
    TReplyWait wait(reply.get(), FSettings.timeouts, &FAbort);
    const auto take = [&] {
        if (wait.Stopped())
            return;
        result.status = Status(reply.get());
        // Read on every call, so the first readyRead already has it.
        if (result.status != 200) {
            // Whatever else the server sends is not the file.
            reply->skip(reply->bytesAvailable());
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            total = length.toLongLong();
        // A too-long announced length stops before anything is written; the reason stays empty
        // because tooLarge says why.
        if (total > maxBytes) {
            result.tooLarge = true;
            wait.Stop({});
            return;
        }
        char buffer[kChunk];
        while (reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            // Example: maxBytes of 1 MiB, with 900 KiB written and a 256 KiB read, stops with
            // tooLarge, and that read is not written.
            if (result.bytes + got > maxBytes) {
                result.tooLarge = true;
                wait.Stop({});
                return;
            }
            // A short write counts as a failure; the device's own error text goes to the caller.
            if (sink.write(buffer, got) != got) {
                result.writeError = sink.errorString();
                wait.Stop({});
                return;
            }
            if (hash)
                hash->addData(QByteArrayView(buffer, got));
            result.bytes += got;
        }
        // Called once per readyRead, with total -1 when no length was announced.
        if (progress)
            progress(result.bytes, total);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
    wait.Run();
    take();
    // These quiet stops are results, so they return before the stop check would throw.
    if (result.tooLarge || !result.writeError.isEmpty())
        return result;
    if (wait.Stopped())
        throw TNetError(wait.Reason());
    result.status = Status(reply.get());
    // Other statuses return normally; a transport error throws only with status 200, whose body is
    // the file.
    if (result.status == 0 || (result.status == 200 && TransportFailed(reply->error())))
        throw TNetError(Failure(reply.get()));
    const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    const bool http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    // Example: a Content-Length of 5000 with 4096 bytes read is incomplete; without a length, only
    // a chunked or HTTP/2 body counts as whole.
    result.complete = result.status == 200 && (total >= 0 ? result.bytes == total : chunked || http2);
    return result;
}
