#include "storage/dmdatabase.h"

#include "base/appversion.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");
const QString kDatabaseFile = QStringLiteral("ZelvoraData.s3db");

// A writer waits this long for another connection's write before failing.
constexpr int kBusyTimeoutMs = 5000;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS TabApp (ID INTEGER PRIMARY KEY AUTOINCREMENT, DBVersion INT DEFAULT(101))",
    "INSERT INTO TabApp (ID) SELECT 1 WHERE NOT EXISTS (SELECT * FROM TabApp);",
    "CREATE TABLE IF NOT EXISTS TabLabFiles (ID INTEGER PRIMARY KEY AUTOINCREMENT, Tipo INT, Nome STRING)",
    "CREATE TABLE IF NOT EXISTS TabEventos (ID INTEGER PRIMARY KEY AUTOINCREMENT, IDArquivo INT NOT NULL, "
    "EvtOrder INT, Detail STRING, LedColor INT, LedFreq INT, LedTime INT, BuzFreq INT, BuzTime INT, "
    "PgCarTime INT, PgCarMov INT, PgCarVel INT, PgCarCurve INT)",
    "CREATE TABLE IF NOT EXISTS TabFirmwares (ID INTEGER PRIMARY KEY AUTOINCREMENT, Model INT, Version INT, "
    "Data STRING, filepath STRING)",
};

std::atomic<quint64> gNextModule{1};
std::atomic<quint64> gNextThreadConnection{1};

// The connections a thread other than the module's opened; they close when it ends.
struct TThreadConnections {
    struct TEntry {
        quint64 module;
        QString name;
        quint64 generation;
    };
    std::vector<TEntry> entries;

    ~TThreadConnections()
    {
        for (const TEntry& entry : entries) {
            {
                QSqlDatabase db = QSqlDatabase::database(entry.name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(entry.name);
        }
    }
};
thread_local TThreadConnections tConnections;

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString NotADatabase(const QString& path)
{
    return QStringLiteral("O arquivo %1 não é um banco de dados válido. Nada foi apagado; mova ou renomeie "
                          "o arquivo para que o Zelvora crie um banco novo.")
        .arg(Native(path));
}

QString NotOurs(const QString& path)
{
    return QStringLiteral("O arquivo %1 é um banco de dados, mas não é do Zelvora. Nada foi alterado; mova ou "
                          "renomeie o arquivo para que o Zelvora crie um banco novo.")
        .arg(Native(path));
}

QString NoVersionField(const QString& path)
{
    return QStringLiteral("O banco de dados %1 não tem o campo DBVersion na tabela TabApp: não é um banco do "
                          "Zelvora ou está danificado. Nada foi alterado; mova ou renomeie o arquivo para que o "
                          "Zelvora crie um banco novo.")
        .arg(Native(path));
}

// Asks as the process really is: root without the right to pass permissions, a
// read-only mount, an access control list all count.
bool Writable(const QString& path, int mode)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Why the store cannot be written, in words the user can act on; empty when it can.
QString ReadOnlyProblem(const QString& dbPath)
{
    const QString folder = QFileInfo(dbPath).absolutePath();
    if (QFileInfo::exists(dbPath) && !Writable(dbPath, W_OK))
        return QStringLiteral("O banco de dados %1 está protegido contra gravação. Nada foi alterado; permita a "
                              "gravação no arquivo (nas propriedades do arquivo) e abra o Zelvora novamente.")
            .arg(Native(dbPath));
    if (!Writable(folder, W_OK | X_OK))
        return QStringLiteral("A pasta %1, onde fica o banco de dados do Zelvora, está protegida contra gravação. "
                              "Nada foi alterado; permita a gravação na pasta (nas propriedades da pasta) e abra "
                              "o Zelvora novamente.")
            .arg(Native(folder));
    return {};
}

QString UnreadableVersion(const QString& path)
{
    return QStringLiteral("A versão do banco de dados %1 não pôde ser lida. Nada foi apagado.").arg(Native(path));
}

QString NewerVersion(const QString& path, qint64 version)
{
    return QStringLiteral("O banco de dados %1 é de uma versão mais nova do Zelvora (versão %2 do banco; esta versão "
                          "do programa usa a %3). Nada foi alterado; abra-o com a versão mais nova do Zelvora, ou "
                          "mova ou renomeie o arquivo para que esta versão crie um banco novo.")
        .arg(Native(path))
        .arg(version)
        .arg(TDMdatabase::kDBVersion);
}

QString Rebuilt(const QString& backup)
{
    return QStringLiteral("O banco de dados do Zelvora era de uma versão anterior e foi criado de novo, vazio. A "
                          "pasta Data anterior, com os arquivos de laboratório, foi guardada em %1.")
        .arg(Native(backup));
}

int PrimaryCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    return ok ? code : -1;
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file is there but is no usable store.
bool IsNotADatabase(const QSqlError& error)
{
    const int code = PrimaryCode(error);
    return code == 11 || code == 26;
}

TDataError StoreError(const QString& path, const QSqlError& error)
{
    if (IsNotADatabase(error))
        return TDataError(NotADatabase(path));
    // SQLITE_READONLY, SQLITE_CANTOPEN: say which of file or folder, not the driver's English.
    const QString readOnly = ReadOnlyProblem(path);
    if (!readOnly.isEmpty())
        return TDataError(readOnly);
    if (PrimaryCode(error) == 8)
        return TDataError(QStringLiteral("O banco de dados %1 não pode ser gravado. Nada foi alterado; verifique "
                                         "se o arquivo e a pasta permitem gravação e abra o Zelvora novamente.")
                              .arg(Native(path)));
    return TDataError(QStringLiteral("Erro no banco de dados %1: %2").arg(Native(path), error.text()));
}

// Every connection waits for a busy writer instead of failing at once.
bool OpenConnection(QSqlDatabase& db, const QString& path)
{
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    return db.open();
}

// With the write-ahead log, NORMAL keeps the file sound and syncs at checkpoints
// only; under a rollback journal it could not, so FULL stays there.
void SyncForJournal(QSqlDatabase& db, const QString& pragma)
{
    QSqlQuery mode(db);
    const bool wal = mode.exec(pragma) && mode.next() &&
                     mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    mode.finish();
    if (wal)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

void CloseConnection(const QString& name)
{
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.close();
}

} // namespace

TDMdatabase::TDMdatabase(const QString& workDir, QObject* parent)
    : QObject(parent),
      FWorkDir(QDir::cleanPath(QFileInfo(workDir).absoluteFilePath())),
      FSerial(gNextModule++),
      FConnectionName(QStringLiteral("zelvora.%1").arg(FSerial))
{
    setObjectName(QStringLiteral("DMdatabase"));
}

TDMdatabase::~TDMdatabase()
{
    std::vector<TFDQuery*> left;
    {
        std::lock_guard lock(FLock);
        left.swap(FQueries);
    }
    // Their owners free them; used from now on they raise instead of reaching a closed connection.
    if (!left.empty())
        qWarning("TDMdatabase: %d query object(s) still alive when the store ended", int(left.size()));
    for (TFDQuery* query : left)
        query->Detach();
    CloseConnection(FConnectionName);
    if (QSqlDatabase::contains(FConnectionName))
        QSqlDatabase::removeDatabase(FConnectionName);
}

void TDMdatabase::LoadDriver()
{
    const QString name = QStringLiteral("zelvora.driver.%1").arg(gNextThreadConnection++);
    {
        const QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
    }
    QSqlDatabase::removeDatabase(name);
}

void TDMdatabase::FormCreate()
{
    SetWorkDir(FWorkDir);
    ConnectDatabase();
}

bool TDMdatabase::Connected() const
{
    return FOpen;
}

void TDMdatabase::SetWorkDir(const QString& path)
{
    const QDir base(path);
    FWorkDir = path;
    FWorkDirData = base.filePath(QStringLiteral("Data"));
    FWorkDirLogs = base.filePath(QStringLiteral("Logs"));
    FWorkDirFirmwares = base.filePath(QStringLiteral("Firmwares"));
    for (const QString& dir : {FWorkDirData, FWorkDirLogs, FWorkDirFirmwares}) {
        if (QFileInfo(dir).isDir())
            continue;
        if (!QDir().mkdir(dir))
            throw TDataError(QStringLiteral("Erro ao criar diretório: ") + Native(dir));
    }
    FDatabasePath = QDir(FWorkDirData).filePath(kDatabaseFile);
    FAppLogFilepath = QDir(FWorkDirLogs).filePath(QStringLiteral("zvoralog.bin"));
}

// Refuses a file that is not an SQLite database before anything opens or wipes
// it: it may be the user's, and SQLite would otherwise write beside or into it.
void TDMdatabase::CheckIsDatabase() const
{
    const QString& path = FDatabasePath;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir() || info.size() == 0) // SQLite takes an empty file as an empty store
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return; // the open reports it
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw TDataError(NotADatabase(path));
}

void TDMdatabase::ConnectDatabase()
{
    FOpen = false;
    QSqlDatabase db = QSqlDatabase::contains(FConnectionName) ? QSqlDatabase::database(FConnectionName, false)
                                                              : QSqlDatabase::addDatabase(kDriver, FConnectionName);
    db.close();
    CheckIsDatabase();
    // Before the open: even a read of a store in write-ahead mode leaves files beside it.
    const QString readOnly = ReadOnlyProblem(FDatabasePath);
    if (!readOnly.isEmpty())
        throw TDataError(readOnly);
    if (!OpenConnection(db, FDatabasePath))
        throw TDataError(QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                             .arg(Native(FDatabasePath), db.lastError().text()));
    try {
        // Read before anything writes, so a damaged or foreign file is left as it is.
        RecogniseStore(db);
        // Readers on other threads then never block the writer, nor it them.
        SyncForJournal(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        FDConnectionAfterConnect();
    } catch (...) {
        db.close();
        throw;
    }
    {
        std::lock_guard lock(FLock);
        FOpenPath = FDatabasePath;
    }
    ++FGeneration;
    FOpen = true;
}

// Ours is an empty file (a new store) or one whose TabApp carries DBVersion;
// anything else is somebody else's database and is not written to.
void TDMdatabase::RecogniseStore(const QSqlDatabase& db) const
{
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    if (!probe.exec(QStringLiteral("SELECT count(*), sum(name = 'TabApp') FROM sqlite_master WHERE type = 'table'")) ||
        !probe.next())
        throw StoreError(FDatabasePath, probe.lastError());
    const int tables = probe.value(0).toInt();
    const bool hasTabApp = probe.value(1).toInt() > 0;
    probe.finish();
    if (tables == 0)
        return;
    if (!hasTabApp)
        throw TDataError(NotOurs(FDatabasePath));
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('TabApp') WHERE name = 'DBVersion'")) ||
        !probe.next())
        throw StoreError(FDatabasePath, probe.lastError());
    if (probe.value(0).toInt() == 0)
        throw TDataError(NoVersionField(FDatabasePath));
    probe.finish();
    CheckStoredVersion(db);
}

// Before anything writes: a version that cannot be ours, or a store of a newer
// program, is left exactly as it is. A missing row is written again later.
void TDMdatabase::CheckStoredVersion(const QSqlDatabase& db) const
{
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    if (!probe.exec(QStringLiteral("SELECT DBVersion, typeof(DBVersion) FROM TabApp ORDER BY rowid LIMIT 1")))
        throw StoreError(FDatabasePath, probe.lastError());
    if (!probe.next())
        return;
    const bool integer = probe.value(1).toString() == QLatin1String("integer");
    const qint64 version = probe.value(0).toLongLong();
    if (!integer || version <= 0)
        throw TDataError(UnreadableVersion(FDatabasePath));
    if (version > kDBVersion)
        throw TDataError(NewerVersion(FDatabasePath, version));
}

void TDMdatabase::FDConnectionAfterConnect()
{
    if (FFirstTimeConnected)
        return;
    const QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    for (const char* statement : kSchema) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement)))
            throw StoreError(FDatabasePath, query.lastError());
    }
    FFirstTimeConnected = true;
}

bool TDMdatabase::CheckDBVersion(TFDQuery& query)
{
    query.Open(QStringLiteral("SELECT ALL * FROM TabApp"));
    query.First();
    if (!query.HasField(QStringLiteral("DBVersion")))
        throw TDataError(NoVersionField(FDatabasePath));
    const QVariant stored = query.FieldByName(QStringLiteral("DBVersion"));
    FAPPversion = GetAppVersion();
    bool ok = false;
    const int version = stored.toInt(&ok);
    // Read as 0, an unreadable version would count as older: ask the user instead.
    if (query.RecordCount() == 0 || stored.isNull() || !ok || version <= 0)
        throw TDataError(UnreadableVersion(FDatabasePath));
    if (version > kDBVersion)
        throw TDataError(NewerVersion(FDatabasePath, version));
    FDBversion = version;
    return FDBversion < kDBVersion;
}

QString TDMdatabase::init()
{
    if (!Connected())
        FormCreate();
    bool older = false;
    {
        const std::unique_ptr<TFDQuery> query = getFDQuery();
        if (!query)
            throw TDataError(QStringLiteral("Não foi possível abrir o banco de dados %1").arg(Native(FDatabasePath)));
        older = CheckDBVersion(*query);
    }
    // The application version is not stored: TabApp has no column for it, and
    // nothing reads it back.
    return older ? reinit() : QString();
}

QString TDMdatabase::reinit()
{
    // Only a store that opens is rebuilt: a file that is no database may be the user's.
    if (!Connected())
        FormCreate();
    ClearWorkDir(FWorkDir);
    SetWorkDir(FWorkDir);
    ConnectDatabase();
    return Rebuilt(FDataBackup);
}

QString TDMdatabase::reset()
{
    return reinit();
}

// The lab files are the students' work: the whole Data folder is kept under a
// name of its own, and nothing is deleted unless that move succeeded.
QString TDMdatabase::MoveDataAside(const QString& path) const
{
    const QDir base(path);
    const QString data = base.filePath(QStringLiteral("Data"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString backup = base.filePath(QStringLiteral("Data-backup-") + stamp);
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = base.filePath(QStringLiteral("Data-backup-%1-%2").arg(stamp).arg(n));
    if (::rename(QFile::encodeName(data).constData(), QFile::encodeName(backup).constData()) != 0)
        throw TDataError(QStringLiteral("Não foi possível mover a pasta %1 para %2 antes de criar o banco de dados "
                                        "de novo. Nada foi apagado; verifique se a pasta permite gravação e abra o "
                                        "Zelvora novamente.")
                             .arg(Native(data), Native(backup)));
    return backup;
}

void TDMdatabase::ClearWorkDir(const QString& path)
{
    FFirstTimeConnected = false;
    FOpen = false;
    CloseConnection(FConnectionName);
    try {
        FDataBackup = MoveDataAside(path);
    } catch (const TDataError&) {
        ConnectDatabase();
        throw;
    }
    const QDir base(path);
    for (const QString& name : {QStringLiteral("Logs"), QStringLiteral("Firmwares")}) {
        const QDir dir(base.filePath(name));
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& file : files)
            QFile::remove(file.absoluteFilePath()); // a file that will not go stays
    }
}

QString TDMdatabase::ThreadConnection()
{
    if (!FOpen)
        return {};
    if (QThread::currentThread() == thread())
        return FConnectionName;

    QString path;
    {
        std::lock_guard lock(FLock);
        path = FOpenPath;
    }
    const quint64 generation = FGeneration;
    auto& entries = tConnections.entries;
    auto entry = std::find_if(entries.begin(), entries.end(), [this](const auto& e) { return e.module == FSerial; });
    if (entry == entries.end()) {
        const QString name = QStringLiteral("%1.thread%2").arg(FConnectionName).arg(gNextThreadConnection++);
        QSqlDatabase::addDatabase(kDriver, name);
        entries.push_back({FSerial, name, 0});
        entry = entries.end() - 1;
    }
    QSqlDatabase db = QSqlDatabase::database(entry->name, false);
    // A store rebuilt or reopened since: drop the old file, which may be gone.
    if (!db.isOpen() || entry->generation != generation) {
        db.close();
        if (!OpenConnection(db, path))
            return {};
        SyncForJournal(db, QStringLiteral("PRAGMA journal_mode"));
        entry->generation = generation;
    }
    return entry->name;
}

std::unique_ptr<TFDQuery> TDMdatabase::getFDQuery()
{
    try {
        const QString connection = ThreadConnection();
        if (connection.isEmpty())
            return nullptr;
        std::unique_ptr<TFDQuery> query(new TFDQuery(nullptr, connection));
        {
            std::lock_guard lock(FLock);
            FQueries.push_back(query.get());
        }
        query->FOwner = this;
        return query;
    } catch (...) {
        return nullptr;
    }
}

void TDMdatabase::ForgetQuery(TFDQuery* query)
{
    std::lock_guard lock(FLock);
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), query), FQueries.end());
}
