#pragma once
// The REST client the catalogue check asks through: JSON bodies stamped with the
// API key, replies passed on only when they carry the application key. Every
// operation runs its request to the end on the calling thread.
#include "firmware/nethttp.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <mutex>
#include <semaphore>

// A JSON object that keeps its members in the order they were added (the
// catalogue server reads "filters" before "apikey").
class TJSONObject {
public:
    void AddPair(const QString& name, const QJsonValue& value);
    QJsonValue GetValue(const QString& name) const;
    const QList<QPair<QString, QJsonValue>>& Pairs() const { return FPairs; }
    int Count() const { return int(FPairs.size()); }
    // Compact JSON text, members in order.
    QByteArray ToJSON() const;

private:
    QList<QPair<QString, QJsonValue>> FPairs;
};

// `value` is undefined when the reply held no JSON.
using TJSONCallback = std::function<void(const QJsonValue& value, int code)>;
using TBytesCallback = std::function<void(const QByteArray& value, int code)>;
using TMessageCallback = std::function<void(const QString& msg)>;

// Longest reply read: a list of firmwares is a few kilobytes.
inline constexpr qint64 kMaxReplyBytes = qint64{1024} * 1024;

inline constexpr char kRestApiKey[] = "a1b2c3d4-e5f6-4a7b-9c8d-0e1f2a3b4c5d";
inline constexpr char kRestAppKey[] = "f0e1d2c3-b4a5-4968-8776-5a4b3c2d1e0f";

// One executed request as the after-execute handler sees it.
struct TRESTRequest {
    QByteArray method;
    int status = 0;
    QByteArray content;
};

class TFrmREST {
public:
    // `trusted`: the authorities a server's certificate must chain to; empty for
    // the system's own.
    explicit TFrmREST(QList<QSslCertificate> trusted = {}, TNetTimeouts timeouts = {});
    TFrmREST(const TFrmREST&) = delete;
    TFrmREST& operator=(const TFrmREST&) = delete;

    // All four raise TNetError on no connection, a time-out, an abort or a status
    // of 500 and above. Post, Put and Delete run one at a time across threads.
    void Post(const QString& AURL, TJSONObject& ABody, TJSONCallback callback);
    void Get(const QString& AURL, const TJSONObject* ABody, TBytesCallback callback);
    void Put(const QString& AURL, const TJSONObject* ABody);
    void Delete(const QString& AURL, const TJSONObject* ABody);

    void RESTRequestAfterExecute(const TRESTRequest& Sender);

    // Ends the requests under way now, from any thread.
    void Abort() { FAbort.Abort(); }

    TMessageCallback MessageCallback() const;
    void SetMessageCallback(TMessageCallback callback);

private:
    TRESTRequest Execute(const QByteArray& method, const QString& url, const TJSONObject* body);

    QList<QSslCertificate> FTrusted;
    TNetTimeouts FTimeouts;
    TNetAbort FAbort;
    mutable std::mutex FFields; // the three handlers: Get runs beside the others
    TJSONCallback FJSONCallBack;
    TBytesCallback FBytesCallBack;
    TMessageCallback FMessageCallback;
    std::binary_semaphore FSemaphore{1};
};
