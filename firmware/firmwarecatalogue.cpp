#include "firmware/firmwarecatalogue.h"

#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"
#include "storage/transaction.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {
const QString kTable = QStringLiteral("TabFirmwares");
const QString kModel = QStringLiteral("Model");
constexpr int kBoardModel = 3;
// How much of an address a refusal line shows.
constexpr int kShownAddressChars = 120;

// The images the flashing writes besides the catalogue's file; "blank.bin" goes to three addresses.
const QStringList kFixedImages{QStringLiteral("boot_v1.7.bin"), QStringLiteral("esp_init_data_default.bin"),
                               QStringLiteral("blank.bin")};

// A failure while the reply is handled: ends the check like a failed request.
class TCatalogueError : public std::runtime_error {
public:
    explicit TCatalogueError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// This computer could not keep a file: the catalogue is not to blame, and the user is told so.
class TLocalFileError : public std::runtime_error {
public:
    explicit TLocalFileError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// The hidden names a download goes through: never a catalogue name, which may not start with ".".
QString PartPattern(const QString& name)
{
    return QStringLiteral(".") + name + QStringLiteral(".XXXXXX.part");
}
QString StagedName(const QString& name)
{
    return QStringLiteral(".") + name + QStringLiteral(".new");
}

QString LocalFailure(const QString& name, const QString& reason)
{
    return QStringLiteral("Não foi possível gravar o firmware %1 neste computador: %2").arg(name, reason);
}

// In the user's words where Qt can tell; its own text otherwise.
QString FileReason(QFileDevice::FileError error, const QString& text)
{
    if (error == QFileDevice::ResourceError)
        return QStringLiteral("não há espaço livre no disco");
    if (error == QFileDevice::PermissionsError)
        return QStringLiteral("sem permissão de gravação na pasta Firmwares");
    return text.isEmpty() || text == QLatin1String("Unknown error") ? QStringLiteral("erro desconhecido") : text;
}

// A write cut short often comes without a reason: the disk took part of it and then no more.
QString WriteReason(QFileDevice::FileError error, const QString& text)
{
    if (error == QFileDevice::ResourceError || error == QFileDevice::PermissionsError)
        return FileReason(error, text);
    const QString refused = QStringLiteral("o disco não aceitou todos os dados (pode estar cheio)");
    const QString reason = FileReason(error, text);
    return reason == QLatin1String("erro desconhecido") ? refused : refused + QStringLiteral(": ") + reason;
}

QString ErrnoReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("não há espaço livre no disco");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("sem permissão de gravação na pasta Firmwares");
    case ENAMETOOLONG:
        return QStringLiteral("o nome do arquivo é longo demais para o sistema de arquivos");
    default:
        return QString::fromStdString(std::error_code(error, std::generic_category()).message());
    }
}

// Data reaches the disk before any name points at it.
bool SyncFile(int fd)
{
    return ::fsync(fd) == 0;
}

void SyncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool Rename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QByteArray FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// The name each row says a file has, with the digest of the bytes it must hold.
QHash<QString, QByteArray> StoredDigests(TFDQuery& query)
{
    QHash<QString, QByteArray> digests;
    query.Open(QStringLiteral("SELECT * FROM ") + kTable);
    for (query.First(); !query.Eof(); query.Next()) {
        TZMFirmwares entry;
        if (entry.FromJson(query.FieldByName(QStringLiteral("Data")).toString()))
            digests.insert(query.FieldByName(QStringLiteral("filepath")).toString(), entry.fmw_sha256().toLatin1());
    }
    query.Close();
    return digests;
}

// The name a hidden leftover stands for: ".NAME<suffix>" gives NAME.
QString LeftoverOf(const QString& file, QLatin1String suffix)
{
    if (!file.startsWith(QLatin1Char('.')) || !file.endsWith(suffix) || file.size() <= suffix.size() + 1)
        return {};
    return file.mid(1, file.size() - 1 - suffix.size());
}
} // namespace

struct TFirmwareCatalogue::TFetched {
    std::unique_ptr<QTemporaryFile> part;
    QByteArray sha256;
};

QUrl CatalogueURL()
{
    return QUrl(QStringLiteral(ZELVORA_CATALOGUE_URL));
}

TFirmwareCatalogue::TFirmwareCatalogue(TDMdatabase* data, TFrmREST& rest, TNetHTTP& http, TCatalogueSite site,
                                       TCatalogueView view, qint64 maxFileBytes)
    : FData(data), FREST(rest), FHTTP(http), FSite(std::move(site)), FView(std::move(view)), FMaxFileBytes(maxFileBytes)
{}

TFirmwareCatalogue::~TFirmwareCatalogue() = default;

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

void TFirmwareCatalogue::Step(TSwapStep step) const
{
    if (FStepHook)
        FStepHook(step);
}

void TFirmwareCatalogue::Run()
{
    FAnswered = false;
    FLocalFailure.clear();
    const std::unique_ptr<TFDQuery> query = FData ? FData->getFDQuery() : nullptr;
    Fqry = query.get();
    // Once per check: a line that refused an entry stays above the downloads that followed it.
    FView.ClearMemo();
    TJSONObject body;
    body.AddPair(QStringLiteral("filters"), QStringLiteral("3"));
    QString failure;
    try {
        if (Fqry)
            Recover(*Fqry, FData->FWorkDirFirmwares);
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
    if (FCancelled)
        return;
    if (!failure.isEmpty()) {
        FView.UpdateMemo(kCatalogueUnreachable + QStringLiteral(": ") + failure);
        if (FView.HideLoading)
            FView.HideLoading();
        FView.ShowMessageFmw(kCatalogueUnreachable);
    } else if (!FLocalFailure.isEmpty()) {
        if (FView.HideLoading)
            FView.HideLoading();
        FView.ShowMessageFmw(FLocalFailure);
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
    for (const QJsonValue element : list.toArray()) {
        if (FCancelled)
            return;
        TakeEntry(*Fqry, element);
    }
    if (!FCancelled)
        Report(*Fqry);
}

// One element of the list: refused with a line in the log, or downloaded. Either
// way the next element follows.
void TFirmwareCatalogue::TakeEntry(TFDQuery& query, const QJsonValue& element)
{
    QString why;
    const std::optional<TZMFirmwares> entry = TZMFirmwares::FromCatalogue(element, why);
    const QString address = element.toObject().value(QLatin1String("fmw_file")).toString();
    const QString name = entry ? SafeFileName(entry->fmw_file()) : QString();
    if (entry)
        why = Refusal(query, *entry, name);
    if (!why.isEmpty()) {
        FView.UpdateMemo(
            QStringLiteral("Firmware ignorado (%1): \"%2\"").arg(why, CleanText(address, kShownAddressChars)));
        return;
    }
    try {
        DownloadFirmware(query, *entry, QDir(FData->FWorkDirFirmwares).filePath(name));
    } catch (const TLocalFileError& e) {
        FView.UpdateMemo(e.Message());
        if (FLocalFailure.isEmpty())
            FLocalFailure = e.Message();
    }
}

// Why an entry that reads well may still not be taken; empty when it may.
QString TFirmwareCatalogue::Refusal(TFDQuery& query, const TZMFirmwares& entry, const QString& name) const
{
    const QUrl address(entry.fmw_file(), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return QStringLiteral("o endereço não é https");
    if (name.isEmpty())
        return QStringLiteral("nome de arquivo inválido");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("nome de arquivo oculto");
    // Compared without letter case: on some disks they are one file.
    if (kFixedImages.contains(name, Qt::CaseInsensitive))
        return QStringLiteral("o nome é o de uma imagem fixa da gravação");
    // The longest name the download goes through must fit the file system.
    const long longest = ::pathconf(QFile::encodeName(FData->FWorkDirFirmwares).constData(), _PC_NAME_MAX);
    if (longest > 0 && QFile::encodeName(PartPattern(name)).size() > longest)
        return QStringLiteral("o nome do arquivo é longo demais para o sistema de arquivos");
    query.Open(QStringLiteral("SELECT * FROM TabFirmwares WHERE Model <> ? AND lower(filepath) = lower(?)"),
               {entry.brd_model(), name});
    const int other = query.RecordCount() > 0 ? query.FieldByName(kModel).toInt() : 0;
    query.Close();
    if (other != 0)
        return QStringLiteral("o nome já é o do firmware do modelo %1").arg(other);
    return {};
}

void TFirmwareCatalogue::DownloadFirmware(TFDQuery& query, const TZMFirmwares& entry, const QString& localPath)
{
    if (localPath.isEmpty())
        return;
    const QString target = QFileInfo(localPath).absoluteFilePath();
    const QString name = QFileInfo(target).fileName();
    const std::unique_ptr<TFetched> fetched = FetchToTemporary(entry, target);
    if (!fetched || FCancelled)
        return;
    if (fetched->sha256 != entry.fmw_sha256().toLatin1()) {
        FView.UpdateMemo(
            QStringLiteral("Firmware %1 recusado: o SHA-256 não confere; o arquivo anterior foi mantido.").arg(name));
        return;
    }
    CommitFileAndRow(query, entry, *fetched->part, target);
    FView.UpdateMemo(QStringLiteral("Firmware %1 disponível").arg(entry.fmw_version()));
    FView.UpdateMemo(QStringLiteral("Data ") + entry.fmw_date());
}

// The body, whole and synced to the disk, in a temporary file beside the target;
// null (with a line in the log) when the server did not send all of it.
std::unique_ptr<TFirmwareCatalogue::TFetched> TFirmwareCatalogue::FetchToTemporary(const TZMFirmwares& entry,
                                                                                   const QString& target)
{
    const QString name = QFileInfo(target).fileName();
    const QDir dir = QFileInfo(target).dir();
    if (!dir.mkpath(QStringLiteral(".")))
        throw TLocalFileError(LocalFailure(name, QStringLiteral("a pasta Firmwares não pôde ser criada")));
    // Beside the target, so every later move is a rename on one file system.
    auto fetched = std::make_unique<TFetched>();
    fetched->part = std::make_unique<QTemporaryFile>(dir.filePath(PartPattern(name)));
    QTemporaryFile& part = *fetched->part;
    if (!part.open())
        throw TLocalFileError(LocalFailure(name, FileReason(part.error(), part.errorString())));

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
        return nullptr;
    if (!got.writeError.isEmpty())
        throw TLocalFileError(LocalFailure(name, WriteReason(part.error(), got.writeError)));
    if (got.tooLarge) {
        FView.UpdateMemo(QStringLiteral("Firmware %1 recusado: maior que o espaço do firmware na flash (%2 bytes).")
                             .arg(name)
                             .arg(FMaxFileBytes));
        return nullptr;
    }
    if (got.status != 200 || !got.complete) {
        FView.UpdateMemo(got.status != 200
                             ? QStringLiteral("Não foi possível baixar %1 (código %2).").arg(name).arg(got.status)
                             : QStringLiteral("Download de %1 incompleto; o arquivo anterior foi mantido.").arg(name));
        return nullptr;
    }
    if (!part.flush() || !SyncFile(part.handle()))
        throw TLocalFileError(LocalFailure(name, WriteReason(part.error(), part.errorString())));
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    fetched->sha256 = hash.result().toHex();
    Step(TSwapStep::Fetched);
    return fetched;
}

// Staged under a hidden name, the row committed with the digest, then the file
// takes its name: a crash between any two leaves what Recover completes or undoes.
void TFirmwareCatalogue::CommitFileAndRow(TFDQuery& query, const TZMFirmwares& entry, QTemporaryFile& part,
                                          const QString& target)
{
    const QString name = QFileInfo(target).fileName();
    const QString dir = QFileInfo(target).absolutePath();
    const QString staged = QDir(dir).filePath(StagedName(name));
    QFile::remove(staged); // a leftover would make the rename fail
    if (!part.rename(staged))
        throw TLocalFileError(LocalFailure(name, FileReason(part.error(), part.errorString())));
    part.setAutoRemove(false);
    part.close();
    SyncDir(dir);
    Step(TSwapStep::Staged);

    try {
        InTransaction(query, [&] {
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
        });
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
    Step(TSwapStep::RowCommitted);

    if (!Rename(staged, target)) {
        // The row is committed: the staged file stays for the next start's recovery, and
        // the kit is never given the old bytes, which no longer match the row's digest.
        throw TLocalFileError(LocalFailure(name, ErrnoReason(errno)));
    }
    SyncDir(dir);
    Step(TSwapStep::Placed);
}

void TFirmwareCatalogue::Recover(TFDQuery& query, const QString& firmwaresDir)
{
    const QDir dir(firmwaresDir);
    const QFileInfoList hidden =
        dir.entryInfoList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (hidden.isEmpty())
        return;
    const QHash<QString, QByteArray> digests = StoredDigests(query);
    bool changed = false;
    for (const QFileInfo& file : hidden) {
        const QString path = file.absoluteFilePath();
        const QString fileName = file.fileName();
        if (!LeftoverOf(fileName, QLatin1String(".part")).isEmpty()) {
            changed |= QFile::remove(path);
        } else if (const QString name = LeftoverOf(fileName, QLatin1String(".new")); !name.isEmpty()) {
            const QByteArray wanted = digests.value(name);
            if (!wanted.isEmpty() && FileSha256(path) == wanted)
                changed |= Rename(path, dir.filePath(name));
            else
                changed |= QFile::remove(path);
        } else if (const QString old = LeftoverOf(fileName, QLatin1String(".old")); !old.isEmpty()) {
            // Left by an earlier version of this program, which moved the old file aside.
            if (!QFileInfo::exists(dir.filePath(old)))
                changed |= Rename(path, dir.filePath(old));
            else
                changed |= QFile::remove(path);
        }
    }
    if (changed)
        SyncDir(firmwaresDir);
}

QString TFirmwareCatalogue::StoredFileProblem(const QString& path, const QString& shownName, const TZMFirmwares& entry)
{
    const QString again = QStringLiteral(" Clique em buscar atualizações para baixar o firmware mais recente.");
    if (entry.fmw_sha256().isEmpty())
        return QStringLiteral("O firmware guardado não tem SHA-256 para conferir.") + again;
    if (FileSha256(path) != entry.fmw_sha256().toLatin1())
        return QStringLiteral("O arquivo %1 não confere com o SHA-256 do firmware baixado.").arg(shownName) + again;
    return {};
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
