/*
 * Carries out REST calls on the calling thread. Each operation builds its JSON body, and Execute
 * sends it through NetRequest with the trust list, time-outs and abort flag.
 * RESTRequestAfterExecute then hands the reply to the stored callback. Post, Put and Delete hold
 * the one-slot semaphore for the whole request, so they run one at a time. Get does not, which is
 * why the callbacks sit behind FFields.
 */
#include "firmware/frmrest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrl>

namespace {
// One JSON value as compact text (QJsonDocument only writes objects and arrays).
QByteArray ValueText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the array's brackets: the string "on" becomes ["on"], then "on" with its quotes kept.
    return array.mid(1, array.size() - 2);
}
} // namespace

void TJSONObject::AddPair(const QString& name, const QJsonValue& value)
{
    FPairs.append({name, value});
}

QJsonValue TJSONObject::GetValue(const QString& name) const
{
    // Returns the first member with that name, or undefined when none matches; AddPair keeps
    // duplicates.
    for (const auto& [key, value] : FPairs)
        if (key == name)
            return value;
    return QJsonValue(QJsonValue::Undefined);
}

QByteArray TJSONObject::ToJSON() const
{
    QByteArray text("{");
    for (const auto& [key, value] : FPairs) {
        // More than the opening brace means a member is already written, so each member but the
        // first gets a comma.
        if (text.size() > 1)
            text += ',';
        // The key goes through ValueText too, so it is quoted and escaped like any JSON string.
        text += ValueText(key) + ':' + ValueText(value);
    }
    return text + '}';
}

TFrmREST::TFrmREST(QList<QSslCertificate> trusted, TNetTimeouts timeouts)
    : FTrusted(std::move(trusted)), FTimeouts(timeouts)
{}

TMessageCallback TFrmREST::MessageCallback() const
{
    std::lock_guard lock(FFields);
    return FMessageCallback;
}

void TFrmREST::SetMessageCallback(TMessageCallback callback)
{
    std::lock_guard lock(FFields);
    FMessageCallback = std::move(callback);
}

TRESTRequest TFrmREST::Execute(const QByteArray& method, const QString& url, const TJSONObject* body)
{
    const TNetReply reply = NetRequest(method, QUrl(url), body ? body->ToJSON() : QByteArray(), "application/json",
                                       FTimeouts, FTrusted, &FAbort, kMaxReplyBytes);
    // Server errors raise before the handler runs, so callbacks only see statuses below 500, 4xx
    // included.
    if (reply.status >= 500)
        throw TNetError(QStringLiteral("o servidor respondeu com o código %1").arg(reply.status));
    TRESTRequest done{method, reply.status, reply.body};
    RESTRequestAfterExecute(done);
    return done;
}

void TFrmREST::Post(const QString& AURL, TJSONObject& ABody, TJSONCallback callback)
{
    FSemaphore.acquire();
    // The guard frees the slot even when Execute throws; the callback runs inside Execute, so it
    // runs while the slot is still held.
    const auto release = qScopeGuard([this] { FSemaphore.release(); });
    // Added after the caller's members, so it comes last in the text.
    ABody.AddPair(QStringLiteral("apikey"), QString::fromLatin1(kRestApiKey));
    {
        std::lock_guard lock(FFields);
        FJSONCallBack = std::move(callback);
    }
    Execute("POST", AURL, &ABody);
}

void TFrmREST::Get(const QString& AURL, const TJSONObject* ABody, TBytesCallback callback)
{
    {
        std::lock_guard lock(FFields);
        FBytesCallBack = std::move(callback);
    }
    Execute("GET", AURL, ABody);
}

void TFrmREST::Put(const QString& AURL, const TJSONObject* ABody)
{
    FSemaphore.acquire();
    const auto release = qScopeGuard([this] { FSemaphore.release(); });
    Execute("PUT", AURL, ABody);
}

void TFrmREST::Delete(const QString& AURL, const TJSONObject* ABody)
{
    FSemaphore.acquire();
    const auto release = qScopeGuard([this] { FSemaphore.release(); });
    Execute("DELETE", AURL, ABody);
}

void TFrmREST::RESTRequestAfterExecute(const TRESTRequest& Sender)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(Sender.content, &error);
    QJsonValue value(QJsonValue::Undefined);
    if (error.error == QJsonParseError::NoError)
        value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QString appKey = value.isObject() ? value.toObject().value(QLatin1String("appkey")).toString() : QString();
    // Unparsable, non-object or unkeyed replies end here with no callback; PUT and DELETE never
    // get one.
    if (appKey.isEmpty() || appKey != QLatin1String(kRestAppKey))
        return;
    if (Sender.method == "POST") {
        TJSONCallback callback;
        {
            std::lock_guard lock(FFields);
            // Copied under the lock so the callback runs without holding it.
            callback = FJSONCallBack;
        }
        if (callback)
            callback(value, Sender.status);
    } else if (Sender.method == "GET") {
        TBytesCallback callback;
        {
            std::lock_guard lock(FFields);
            callback = FBytesCallBack;
        }
        if (callback)
            callback(Sender.content, Sender.status);
    }
}
