#pragma once
// HTTP over Qt Network for threads without an event loop of their own: each call
// runs its request to the end on the calling thread. TLS is always verified,
// against the system's authorities or the ones given.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

class QIODevice;
class QCryptographicHash;

// No connection, a time-out, a broken transfer, a certificate not trusted, a
// request aborted: the request did not come to an end.
class TNetError : public std::runtime_error {
public:
    explicit TNetError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

struct TNetTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds response{30000}; // longest silence once connected
    std::chrono::milliseconds send{30000};
};

// Ends whatever requests of its owner are under way when Abort is called, from
// any thread; they raise TNetError.
class TNetAbort {
public:
    void Abort() { FGeneration.fetch_add(1); }
    quint64 Generation() const { return FGeneration.load(); }

private:
    std::atomic<quint64> FGeneration{0};
};

struct TNetReply {
    int status = 0;
    QByteArray body;
};

// One request with an optional body, read whole; for small replies. A reply
// body longer than `maxBytes` ends the request with TNetError.
TNetReply NetRequest(const QByteArray& method, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                     const TNetTimeouts& timeouts, const QList<QSslCertificate>& trusted, const TNetAbort* abort,
                     qint64 maxBytes, const QList<QPair<QByteArray, QByteArray>>& headers = {});

struct TNetHTTPSettings {
    TNetTimeouts timeouts{std::chrono::milliseconds(7000), std::chrono::milliseconds(100000),
                          std::chrono::milliseconds(20000)};
    QByteArray accept = "text/html, application/xhtml+xml, */*";
    QByteArray contentType = "application/x-www-form-urlencoded";
    QByteArray userAgent = "Zelvora Client 1.0";
    QList<QSslCertificate> trusted; // empty: the system's authorities
};

// What a GET into a device came to.
struct TDownload {
    int status = 0; // 0 when no status arrived
    qint64 bytes = 0; // written to the device
    // Status 200 and a body provably whole: its announced length reached, or a
    // chunked (or HTTP/2) body that ended with its closing frame. A body that
    // only ends when the connection closes can have been cut anywhere.
    bool complete = false;
    bool tooLarge = false; // the body would pass the limit; stopped there
    QString writeError; // the device refused a write; stopped there
};

// The window's HTTP client for firmware files: streams a body into a device
// with a small fixed buffer, whatever its size.
class TNetHTTP {
public:
    explicit TNetHTTP(TNetHTTPSettings settings = {}) : FSettings(std::move(settings)) {}

    using TProgress = std::function<void(qint64 received, qint64 total)>;
    // A body other than status 200's is not written. Raises TNetError when the
    // transfer breaks or Abort is called.
    TDownload Get(const QUrl& url, QIODevice& sink, qint64 maxBytes, const TProgress& progress = {},
                  QCryptographicHash* hash = nullptr);
    void Abort() { FAbort.Abort(); }
    const TNetHTTPSettings& Settings() const { return FSettings; }

private:
    TNetHTTPSettings FSettings;
    TNetAbort FAbort;
};
