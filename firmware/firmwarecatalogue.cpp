#include "firmware/firmwarecatalogue.h"

#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QTemporaryFile>
#include <memory>

namespace {
const QString kTable = QStringLiteral("TabFirmwares");
const QString kModel = QStringLiteral("Model");
constexpr int kBoardModel = 3;

// A failure while the reply is handled: ends the check like a failed request.
class TCatalogueError : public std::runtime_error {
public:
    explicit TCatalogueError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

bool IsSha256(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}
} // namespace

QUrl CatalogueURL()
{
    return QUrl(QStringLiteral(ZELVORA_CATALOGUE_URL));
}

TFirmwareCatalogue::TFirmwareCatalogue(TDMdatabase* data, TFrmREST& rest, TNetHTTP& http, TCatalogueSite site,
                                       TCatalogueView view, qint64 maxFileBytes)
    : FData(data), FREST(rest), FHTTP(http), FSite(std::move(site)), FView(std::move(view)), FMaxFileBytes(maxFileBytes)
{}

QString TFirmwareCatalogue::SafeFileName(const QString& address)
{
    // A backslash or a ".." anywhere may mean another folder to some reader of the path.
    if (address.contains(QLatin1Char('\\')) || address.contains(QLatin1String("/../")) ||
        address.endsWith(QLatin1String("/..")))
        return {};
    const qsizetype cut = std::max({address.lastIndexOf(QLatin1Char('/')), address.lastIndexOf(QLatin1Char(':'))});
    const QString name = address.mid(cut + 1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (name == QLatin1String(".") || name == QLatin1String("..") || !plain.match(name).hasMatch())
        return {};
    return name;
}

void TFirmwareCatalogue::Cancel()
{
    FCancelled = true;
    FREST.Abort();
    FHTTP.Abort();
}

void TFirmwareCatalogue::Run()
{
    FAnswered = false;
    std::unique_ptr<TFDQuery> query(FData ? FData->getFDQuery() : nullptr);
    Fqry = query.get();
    TJSONObject body;
    body.AddPair(QStringLiteral("filters"), QStringLiteral("3"));
    QString failure;
    try {
        if (FSite.url.scheme() != QLatin1String("https"))
            throw TCatalogueError(QStringLiteral("o endereço do catálogo não é https"));
        FREST.Post(FSite.url.toString(), body,
                   [this](const QJsonValue& value, int code) { FirmwaresResponse(value, code); });
        if (!FAnswered && !FCancelled)
            FView.UpdateMemo(kCatalogueUnread);
    } catch (const TNetError& e) {
        failure = e.Message();
    } catch (const TDataError& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    } catch (...) {
        failure = QStringLiteral("erro desconhecido");
    }
    Fqry = nullptr;
    if (!failure.isEmpty() && !FCancelled) {
        FView.UpdateMemo(kCatalogueUnreachable + QStringLiteral(": ") + failure);
        if (FView.HideLoading)
            FView.HideLoading();
        FView.ShowMessageFmw(kCatalogueUnreachable);
    }
}

void TFirmwareCatalogue::FirmwaresResponse(const QJsonValue& value, int code)
{
    FAnswered = true;
    if (!value.isObject() || code != 200) {
        FView.UpdateMemo(kCatalogueUnread);
        return;
    }
    if (!Fqry)
        throw TCatalogueError(QStringLiteral("o banco de dados não está disponível"));
    const QJsonValue list = value.toObject().value(QLatin1String("firmwares"));
    if (!list.isArray())
        throw TCatalogueError(QStringLiteral("a resposta não traz a lista de firmwares"));
    const QDir firmwares(FData->FWorkDirFirmwares);
    TZMFirmwares entry;
    for (const QJsonValue element : list.toArray()) {
        if (FCancelled)
            return;
        if (!element.isObject())
            throw TCatalogueError(QStringLiteral("item do catálogo inválido"));
        const QJsonObject object = element.toObject();
        entry.FromJson(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        const QUrl address(entry.fmw_file(), QUrl::StrictMode);
        const QString name = SafeFileName(entry.fmw_file());
        const QString sha256 = object.value(QLatin1String("fmw_sha256")).toString();
        QString refused;
        if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
            refused = QStringLiteral("o endereço não é https");
        else if (name.isEmpty())
            refused = QStringLiteral("nome de arquivo inválido");
        else if (object.contains(QLatin1String("fmw_sha256")) && !IsSha256(sha256))
            refused = QStringLiteral("SHA-256 inválido");
        if (!refused.isEmpty()) {
            FView.UpdateMemo(QStringLiteral("Firmware ignorado (%1): \"%2\"").arg(refused, entry.fmw_file()));
            continue;
        }
        DownloadFirmware(*Fqry, entry, firmwares.filePath(name), sha256.toLower().toLatin1());
    }
    if (!FCancelled)
        Report(*Fqry);
}

void TFirmwareCatalogue::DownloadFirmware(TFDQuery& query, const TZMFirmwares& entry, const QString& localPath,
                                          const QByteArray& sha256)
{
    if (localPath.isEmpty())
        return;
    const QFileInfo target(QFileInfo(localPath).absoluteFilePath());
    const QString name = target.fileName();
    const QDir dir = target.dir();
    dir.mkpath(QStringLiteral("."));
    // Beside the target, so the move into place is a rename on one file system.
    QTemporaryFile part(dir.filePath(QStringLiteral(".") + name + QStringLiteral(".XXXXXX.part")));
    if (!part.open())
        throw TCatalogueError(QStringLiteral("não foi possível criar o arquivo %1: %2").arg(name, part.errorString()));

    QCryptographicHash hash(QCryptographicHash::Sha256);
    int shown = -1;
    FView.Progress(QStringLiteral("Baixando %1 ...").arg(name));
    const TDownload got = FHTTP.Get(
        QUrl(entry.fmw_file()), part, FMaxFileBytes,
        [&](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            const int percent = int(received * 100 / total);
            if (percent != shown) {
                shown = percent;
                FView.Progress(QStringLiteral("Baixando %1: %2%").arg(name).arg(percent));
            }
        },
        &hash);
    if (FCancelled)
        return;
    if (got.tooLarge) {
        FView.UpdateMemo(QStringLiteral("Firmware %1 recusado: maior que o espaço do firmware na flash (%2 bytes).")
                             .arg(name)
                             .arg(FMaxFileBytes));
        return;
    }
    if (got.status != 200 || !got.complete) {
        FView.UpdateMemo(got.status != 200
                             ? QStringLiteral("Não foi possível baixar %1 (código %2).").arg(name).arg(got.status)
                             : QStringLiteral("Download de %1 incompleto.").arg(name));
        return;
    }
    if (!sha256.isEmpty() && hash.result().toHex() != sha256) {
        FView.UpdateMemo(
            QStringLiteral("Firmware %1 recusado: o SHA-256 não confere; o arquivo anterior foi mantido.").arg(name));
        return;
    }
    if (!part.flush())
        throw TCatalogueError(QStringLiteral("não foi possível gravar o arquivo %1").arg(name));
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);

    // The row and the file change together: a failure at any point leaves both as they were.
    QSqlDatabase db = query.Connection();
    if (!db.transaction())
        throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text());
    const QString backup = dir.filePath(QStringLiteral(".") + name + QStringLiteral(".old"));
    bool movedAside = false;
    bool placed = false;
    try {
        const int id = FindIDByInt(query, kTable, kModel, entry.brd_model());
        if (id == 0)
            InsertRecord(query, kTable, kModel, QString::number(entry.brd_model()), true);
        else
            query.Edit(); // the first row when several share the model
        query.SetFieldByName(QStringLiteral("Version"), entry.fmw_version());
        query.SetFieldByName(QStringLiteral("Data"), entry.ToJson());
        query.SetFieldByName(QStringLiteral("filepath"), name);
        query.Post();
        query.Close();
        if (target.exists()) {
            QFile::remove(backup);
            if (!QFile::rename(target.filePath(), backup))
                throw TCatalogueError(QStringLiteral("não foi possível substituir o arquivo %1").arg(name));
            movedAside = true;
        }
        if (!part.rename(target.filePath()))
            throw TCatalogueError(QStringLiteral("não foi possível gravar o arquivo %1").arg(name));
        part.setAutoRemove(false);
        placed = true;
        if (!db.commit())
            throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text());
    } catch (...) {
        query.Close();
        db.rollback();
        if (placed)
            QFile::remove(target.filePath());
        if (movedAside)
            QFile::rename(backup, target.filePath());
        throw;
    }
    if (movedAside)
        QFile::remove(backup);

    FView.ClearMemo();
    FView.UpdateMemo(QStringLiteral("Firmware %1 disponível").arg(entry.fmw_version()));
    FView.UpdateMemo(QStringLiteral("Data ") + entry.fmw_date());
}

void TFirmwareCatalogue::Report(TFDQuery& query)
{
    try {
        if (FindIDByInt(query, kTable, kModel, kBoardModel) <= 0) {
            query.Close();
            return;
        }
        const QString data = query.FieldByName(QStringLiteral("Data")).toString();
        query.Close();
        TZMFirmwares stored;
        if (stored.FromJson(data)) {
            FView.UpdateMemo(QStringLiteral("Firmware: ") + QString::number(stored.fmw_version()));
            FView.UpdateMemo(QStringLiteral("Data: ") + stored.fmw_date());
            FView.SetRecordEnabled(true);
        } else {
            FView.UpdateMemo(kNoFirmware);
            FView.SetRecordEnabled(false);
        }
    } catch (...) {
        // What is stored stays as it is; the window opens regardless.
    }
}
