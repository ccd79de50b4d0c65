#pragma once
// The local store: the working directories "Data", "Logs" and "Firmwares", the
// SQLite file with its tables, the version check at start-up, and the factory of
// queries every other piece reads and writes through.
#include "storage/dataerror.h"
#include "storage/fdquery.h"

#include <QDir>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TDMdatabase : public QObject {
    Q_OBJECT

public:
    // The schema version this program writes and expects.
    static constexpr int kDBVersion = 101;

    // `workDir` is where the three directories live: the program's data folder,
    // or a test's own. Nothing is touched before FormCreate.
    explicit TDMdatabase(const QString& workDir, QObject* parent = nullptr);
    ~TDMdatabase() override;
    TDMdatabase(const TDMdatabase&) = delete;
    TDMdatabase& operator=(const TDMdatabase&) = delete;

    // Creates the directories and opens the store, creating its tables the
    // first time. Raises TDataError with a message for the user.
    void FormCreate();
    // The start-up version check. Opens the store first when FormCreate could
    // not. A store older than kDBVersion is built again (see reinit) and the
    // message for the user about it is returned; otherwise the result is empty.
    // A version of 0 or below, or not a number, and a store of a newer program
    // are refused with TDataError before anything is written.
    QString init();
    // Moves the Data folder aside whole, into a dated folder beside it, wipes the
    // files of Logs and Firmwares and opens an empty store. Returns the message
    // that names the saved folder. Raises TDataError, having deleted nothing,
    // when the Data folder cannot be moved.
    QString reinit();
    // The same rebuild; the application version is not written afterwards, as
    // TabApp has no column for it and nothing reads it.
    QString reset();

    // Loads the SQLite driver (a plugin and the SQLite library) on any thread,
    // so that a later open does not wait for it.
    static void LoadDriver();

    // A new query on the calling thread's own connection to the store, owned by
    // the caller alone. Null when the store is not open or the thread's
    // connection cannot be opened. A query still alive when the module ends is
    // reported and cut off from the store (every later use raises), not freed.
    std::unique_ptr<TFDQuery> getFDQuery();

    bool Connected() const;

    // Fixed by FormCreate and by a rebuild; read-only for everyone else.
    QString FAppLogFilepath;
    QString FWorkDir;
    QString FWorkDirData;
    QString FWorkDirLogs;
    QString FWorkDirFirmwares;
    QString FDatabasePath;
    bool FFirstTimeConnected = false;
    int FDBversion = 0;
    QString FAPPversion;

private:
    friend class TFDQuery;

    void SetWorkDir(const QString& path);
    void ClearWorkDir(const QString& path);
    QString MoveDataAside(const QString& path) const;
    void ConnectDatabase();
    void FDConnectionAfterConnect();
    bool CheckDBVersion(TFDQuery& query);
    void CheckIsDatabase() const;
    void RecogniseStore(const QSqlDatabase& db) const;
    void CheckStoredVersion(const QSqlDatabase& db) const;
    QString ThreadConnection();
    void ForgetQuery(TFDQuery* query);

    const quint64 FSerial;
    const QString FConnectionName;
    // Bumped when the store file is replaced, so other threads reopen it.
    std::atomic<quint64> FGeneration{0};
    std::atomic<bool> FOpen{false};

    mutable std::mutex FLock; // guards the two below
    std::vector<TFDQuery*> FQueries;
    QString FOpenPath;
    QString FDataBackup; // where the last rebuild put the old Data folder
};
