// The local store on real SQLite files in temporary directories: directories,
// schema, version check and rebuild, the table helpers' statements and results,
// bad input, query ownership and transactions, and a worker thread reading while
// the user-interface thread writes.
#include "permissions.h"
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"
#include "storage/transaction.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Counter that gives each call of Sql its own connection name. It is only ever incremented, so the
// first call uses "tst.1" and no name is reused within the process, even across tests.
int gConnections = 0;

// Runs one statement on a connection of the test's own and returns the rows as
// text: values joined by '|', rows by ';', NULL for null.
QString Sql(const QString& dbPath, const QString& sql)
{
    const QString name = QStringLiteral("tst.%1").arg(++gConnections);
    QString result;
    QString error;
    {
        // The handle lives in this inner block so it is destroyed before removeDatabase below. Qt
        // warns that a connection is still in use when a copy of its handle outlives the removal.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        // A failed open is recorded rather than thrown at once, so that the connection is still
        // closed and removed before the exception leaves.
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // After a failed exec the query is inactive and next() returns false, so the loop
            // below adds nothing and only the error is reported.
            if (!query.exec(sql))
                error = query.lastError().text();
            QStringList rows;
            while (query.next()) {
                QStringList values;
                // Statements without a result set, such as INSERT or UPDATE, leave the loop empty,
                // so they return an empty string.
                for (int i = 0; i < query.record().count(); ++i)
                    values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
                rows << values.join(QLatin1Char('|'));
            }
            // For example, rows (1, 'a') and (2, NULL) come back as "1|a;2|NULL".
            result = rows.join(QLatin1Char(';'));
        }
        db.close();
    }
    // Removal comes after the block has destroyed the handle, and it always happens, whether the
    // statement worked or not.
    QSqlDatabase::removeDatabase(name);
    // The exception text begins with the statement itself, so a failing setup step in a test shows
    // which SQL it ran.
    if (!error.isEmpty())
        throw std::runtime_error((sql + QStringLiteral(": ") + error).toStdString());
    return result;
}

// Creates any missing parent folders first. It throws when the file cannot be opened or fewer
// bytes than given were written. The default content is the single byte "x".
void WriteFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so before-and-after comparisons also
    // cover a file that did not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `dir`, relative to it, sorted.
QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    // QDir::Hidden makes dot files such as Firmwares/.oculto count. Only files are listed, so
    // empty folders never appear in the result.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // Sorting makes two listings comparable whatever order the iterator walked the tree in.
    files.sort();
    return files;
}

// One work directory plus the database module under test. Members are destroyed in reverse order,
// so dm ends before QTemporaryDir removes the directory.
struct TStore {
    QTemporaryDir dir;
    std::unique_ptr<TDMdatabase> dm;

    // Joins a path relative to the temporary work directory.
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    // The store file the tests expect the module to use; firstStartCreatesStore checks
    // FDatabasePath against it.
    QString DbPath() const { return Path(QStringLiteral("Data/ZelvoraData.s3db")); }
    // Shadows the free function of the same name, so it calls it with :: and passes this store's
    // file.
    QString Sql(const QString& sql) const { return ::Sql(DbPath(), sql); }

    // A start as the application makes it; returns the message shown, if any.
    QString Start()
    {
        // The old module is destroyed before the new one is built, so two modules never work on
        // the same directory at once.
        dm.reset();
        dm = std::make_unique<TDMdatabase>(dir.path());
        try {
            try {
                dm->FormCreate();
            } catch (const TDataError&) {
                // init opens the store again and raises what stands in the way.
            }
            // init returns the text shown to the user; an empty string means a start with nothing
            // to report.
            return dm->init();
        } catch (const TDataError& error) {
            // A raised error becomes the returned text, so tests compare refusals and warnings the
            // same way.
            return error.Message();
        }
    }
};

// Lab files 1, 2, 7, 8; events 10 to 12 of file 7 and 13 of file 1; one firmware.
void Fill(const TStore& store)
{
    // Fixed IDs let tests name rows by number. Lab files 7 and 8 share Tipo 1, so a lookup on Tipo
    // 1 sees two rows. File 2's name holds double quotes, and file 8's name holds a non-ASCII
    // letter.
    store.Sql(QStringLiteral("INSERT INTO TabLabFiles (ID, Tipo, Nome) VALUES (1, 0, 'Melodia'), "
                             "(2, 0, 'Sol \"maior\"'), (7, 1, 'Pisca'), (8, 1, 'Pisca rápido')"));
    // File 7 has three events (10 to 12) and file 1 has one, so a lookup of IDArquivo 7 sees
    // several rows while IDArquivo 1 sees exactly one.
    store.Sql(QStringLiteral("INSERT INTO TabEventos (ID, IDArquivo, EvtOrder, LedColor) VALUES "
                             "(10, 7, 1, 1), (11, 7, 2, 2), (12, 7, 3, 3), (13, 1, 1, 0)"));
    // The single firmware has Model 3, so a FindIDByInt on Model 3 finds ID 1 and one on Model 4
    // finds none.
    store.Sql(QStringLiteral("INSERT INTO TabFirmwares (ID, Model, Version, Data, filepath) VALUES "
                             "(1, 3, 5, '{}', 'zelvora3.bin')"));
}

// Walks the result from First to Eof, so it leaves the cursor past the last row; findHelpers
// checks RecNo and Eof before calling it. The lower-case "id" finds the ID column because field
// lookup ignores letter case, which these tests rely on.
QString Ids(TFDQuery& query)
{
    QStringList ids;
    for (query.First(); !query.Eof(); query.Next())
        ids << query.FieldByName(QStringLiteral("id")).toString();
    // An empty result gives an empty string; rows 10, 11 and 12 give "10,11,12".
    return ids.join(QLatin1Char(','));
}

} // namespace

// Each private slot is one Qt Test function; a slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row. Every test builds its own TStore, so tests share
// nothing but the connection counter.
class TstStorage : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesStore();
    void tableLayout_data();
    void tableLayout();
    void startOnExistingStore_data();
    void startOnExistingStore();
    void blockedDirectory_data();
    void blockedDirectory();
    void notADatabase_data();
    void notADatabase();
    void notOurStore_data();
    void notOurStore();
    void readOnlyStore_data();
    void readOnlyStore();

    void findHelpers_data();
    void findHelpers();
    void insertRecord_data();
    void insertRecord();
    void insertedRowStaysInEdit();
    void updateFieldByID_data();
    void updateFieldByID();
    void deleteWhere_data();
    void deleteWhere();

    void postedValuesAreBound();
    void postOfVanishedRowFails();
    void postsOfChangingFieldsAndTables();
    void postsAfterTheStoreIsRebuilt();
    void queryOutlivesTheStore();
    void transactionCommitsAllOrNothing();
    void workerReadsWhileUiWrites();
};

void TstStorage::firstStartCreatesStore()
{
    TStore store;
    // An empty message means the start found nothing to report.
    QCOMPARE(store.Start(), QString());

    // All three folders must exist under the work directory after a first start.
    for (const char* name : {"Data", "Logs", "Firmwares"})
        QVERIFY2(QFileInfo(store.Path(QLatin1String(name))).isDir(), name);
    QCOMPARE(store.dm->FWorkDir, store.dir.path());
    QCOMPARE(store.dm->FDatabasePath, store.DbPath());
    QCOMPARE(store.dm->FWorkDirFirmwares, store.Path(QStringLiteral("Firmwares")));
    QCOMPARE(store.dm->FAppLogFilepath, store.Path(QStringLiteral("Logs/zvoralog.bin")));
    QVERIFY(QFileInfo(store.DbPath()).isFile());
    // The log file's path is set, but the start does not create the file.
    QVERIFY(!QFileInfo::exists(store.dm->FAppLogFilepath));

    // Exactly the four tables. Internal tables such as sqlite_sequence, which AUTOINCREMENT
    // creates, are left out by the name filter.
    QCOMPARE(store.Sql(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")),
             QStringLiteral("TabApp;TabEventos;TabFirmwares;TabLabFiles"));
    // A single version row: ID 1, DBVersion 101.
    QCOMPARE(store.Sql(QStringLiteral("SELECT * FROM TabApp")), QStringLiteral("1|101"));
    QCOMPARE(store.dm->FDBversion, 101);

    // A later start keeps what the store holds and adds no second version row.
    store.Sql(QStringLiteral("INSERT INTO TabLabFiles (Tipo, Nome) VALUES (2, 'Rota')"));
    // The module is rebuilt on the same directory, so this start runs on the store left by the
    // first one.
    QCOMPARE(store.Start(), QString());
    QCOMPARE(store.Sql(QStringLiteral("SELECT * FROM TabApp")), QStringLiteral("1|101"));
    // The row written between the two starts is still there, so the second start did not rebuild
    // the store.
    QCOMPARE(store.Sql(QStringLiteral("SELECT Tipo, Nome FROM TabLabFiles")), QStringLiteral("2|Rota"));
}

void TstStorage::tableLayout_data()
{
    QTest::addColumn<QString>("table");
    // Each column reads as five fields joined by spaces, and columns are joined by ';' as the Sql
    // helper joins rows. For example "DBVersion INT 0 101 0" means declared INT, nullable, default
    // 101, not part of the key. Only IDArquivo is NOT NULL.
    QTest::addColumn<QString>("columns"); // name, declared type, NOT NULL, default, key

    QTest::newRow("TabApp") << "TabApp"
                            << "ID INTEGER 0 NULL 1;DBVersion INT 0 101 0";
    QTest::newRow("TabLabFiles") << "TabLabFiles"
                                 << "ID INTEGER 0 NULL 1;Tipo INT 0 NULL 0;Nome STRING 0 NULL 0";
    QTest::newRow("TabEventos")
        << "TabEventos"
        << "ID INTEGER 0 NULL 1;IDArquivo INT 1 NULL 0;EvtOrder INT 0 NULL 0;Detail STRING 0 NULL 0;"
           "LedColor INT 0 NULL 0;LedFreq INT 0 NULL 0;LedTime INT 0 NULL 0;BuzFreq INT 0 NULL 0;"
           "BuzTime INT 0 NULL 0;PgCarTime INT 0 NULL 0;PgCarMov INT 0 NULL 0;PgCarVel INT 0 NULL 0;"
           "PgCarCurve INT 0 NULL 0";
    QTest::newRow("TabFirmwares")
        << "TabFirmwares"
        << "ID INTEGER 0 NULL 1;Model INT 0 NULL 0;Version INT 0 NULL 0;Data STRING 0 NULL 0;filepath STRING 0 NULL 0";
}

// Checks each table's columns, that its CREATE statement uses AUTOINCREMENT, and that no index or
// trigger belongs to it.
void TstStorage::tableLayout()
{
    QFETCH(QString, table);
    QFETCH(QString, columns);
    TStore store;
    QCOMPARE(store.Start(), QString());
    // notnull is quoted because SQLite also reads that word as an operator. A NULL default is
    // turned into the text NULL, because concatenating a NULL would make the whole row NULL.
    const QString layout = store.Sql(
        QStringLiteral("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, 'NULL') || ' ' "
                       "|| pk FROM pragma_table_info('%1')")
            .arg(table));
    QCOMPARE(layout, columns);
    // LIKE in SQLite ignores ASCII case, so this yields 1 if the stored CREATE text names
    // AUTOINCREMENT in any case, and 0 otherwise.
    QCOMPARE(
        store.Sql(QStringLiteral("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = '%1'").arg(table)),
        QStringLiteral("1"));
    // Anything other than the table itself that is tied to it counts here, including an automatic
    // index from a UNIQUE constraint, so a count of 0 rules those out too.
    QCOMPARE(
        store.Sql(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE tbl_name = '%1' AND type <> 'table'").arg(table)),
        QStringLiteral("0"));
}

void TstStorage::startOnExistingStore_data()
{
    // "SELECT 1" is used where the store must stay unchanged between the two starts.
    QTest::addColumn<QString>("change"); // run on the store between two starts
    QTest::addColumn<QString>("outcome"); // kept, rebuilt or refused
    QTest::addColumn<QString>("message"); // a part of the message shown

    const QString unreadable = QStringLiteral("não pôde ser lida. Nada foi apagado.");
    const QString newer = QStringLiteral("é de uma versão mais nova do Zelvora (versão %1 do banco; esta versão do "
                                         "programa usa a 101). Nada foi alterado");
    const QString saved = QStringLiteral("foi criado de novo, vazio. A pasta Data anterior, com os arquivos de "
                                         "laboratório, foi guardada em ");
    // Versions from 1 to 100 are rebuilt, 101 is kept, and a missing row is restored. Values that
    // are not a positive whole number, and anything above 101, are refused.
    QTest::newRow("older version 100 rebuilt") << "UPDATE TabApp SET DBVersion = 100"
                                               << "rebuilt" << saved;
    QTest::newRow("older version 1 rebuilt") << "UPDATE TabApp SET DBVersion = 1"
                                             << "rebuilt" << saved;
    QTest::newRow("current version kept") << "SELECT 1"
                                          << "kept" << QString();
    QTest::newRow("missing version row restored") << "DELETE FROM TabApp"
                                                  << "kept" << QString();
    QTest::newRow("version 0 refused") << "UPDATE TabApp SET DBVersion = 0"
                                       << "refused" << unreadable;
    QTest::newRow("version -5 refused") << "UPDATE TabApp SET DBVersion = -5"
                                        << "refused" << unreadable;
    QTest::newRow("null version refused") << "UPDATE TabApp SET DBVersion = NULL"
                                          << "refused" << unreadable;
    QTest::newRow("text version refused") << "UPDATE TabApp SET DBVersion = 'cem'"
                                          << "refused" << unreadable;
    QTest::newRow("fraction refused") << "UPDATE TabApp SET DBVersion = 100.5"
                                      << "refused" << unreadable;
    // The %1 in the message is filled with the version found, e.g. 102 gives "(versão 102 do
    // banco".
    QTest::newRow("newer version 102 refused") << "UPDATE TabApp SET DBVersion = 102"
                                               << "refused" << newer.arg(102);
    QTest::newRow("newer version 999 refused") << "UPDATE TabApp SET DBVersion = 999"
                                               << "refused" << newer.arg(999);
}

void TstStorage::startOnExistingStore()
{
    QFETCH(QString, change);
    QFETCH(QString, outcome);
    QFETCH(QString, message);

    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    // Files inside Data, one of them in a subfolder; after a rebuild they must be found in the
    // backup and not in the new Data.
    const QStringList dataFiles{QStringLiteral("notas.txt"), QStringLiteral("copias/ZelvoraData.s3db")};
    // Files directly in Firmwares and Logs, a hidden one included. A rebuild removes them, while
    // files in their subfolders survive.
    const QStringList topFiles{QStringLiteral("Firmwares/.oculto"), QStringLiteral("Firmwares/zelvora3.bin"),
                               QStringLiteral("Logs/zvoralog.bin")};
    const QStringList nestedFiles{QStringLiteral("Firmwares/antigos/zelvora2.bin"), QStringLiteral("Logs/2024/a.log")};
    for (const QString& file : dataFiles)
        WriteFile(store.Path(QStringLiteral("Data/") + file));
    for (const QString& file : topFiles + nestedFiles)
        WriteFile(store.Path(file));
    // The module is ended before the change, so the change and the snapshots below see a store no
    // module has open.
    store.dm.reset();
    store.Sql(change);
    // Snapshots are taken after the change, so a refusal must leave exactly this state.
    const QStringList filesBefore = FilesUnder(store.dir.path());
    const QByteArray storeBefore = ReadFile(store.DbPath());

    const QString shown = store.Start();
    // An empty expected message means nothing may be shown; otherwise the shown text only has to
    // contain it.
    QVERIFY2(message.isEmpty() ? shown.isEmpty() : shown.contains(message), qPrintable(shown));

    if (outcome == QLatin1String("refused")) {
        // Not a byte of the store and not a file changed, and nothing can write to it.
        QCOMPARE(FilesUnder(store.dir.path()), filesBefore);
        QCOMPARE(ReadFile(store.DbPath()), storeBefore);
        QVERIFY(!store.dm->Connected());
        QVERIFY(!store.dm->getFDQuery());
        return;
    }
    const bool rebuilt = outcome == QLatin1String("rebuilt");
    // Files in subfolders of Firmwares and Logs survive every start that is not refused.
    for (const QString& file : nestedFiles)
        QVERIFY2(QFileInfo::exists(store.Path(file)), qPrintable(file));
    // The check reads "exists exactly when not rebuilt": kept stores keep these files, and rebuilt
    // stores lose them.
    for (const QString& file : topFiles)
        QVERIFY2(QFileInfo::exists(store.Path(file)) != rebuilt, qPrintable(file));
    for (const QString& file : dataFiles)
        QVERIFY2(QFileInfo::exists(store.Path(QStringLiteral("Data/") + file)) != rebuilt, qPrintable(file));
    // Four rows each from Fill when kept, and none when rebuilt.
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabLabFiles")), QString(rebuilt ? "0" : "4"));
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabEventos")), QString(rebuilt ? "0" : "4"));
    // The DELETE row removed the version row; the start must restore it as ID 1, version 101.
    if (change.startsWith(QLatin1String("DELETE")))
        QCOMPARE(store.Sql(QStringLiteral("SELECT * FROM TabApp")), QStringLiteral("1|101"));
    // Backup folders sit in the work directory beside Data. A kept store must have none.
    const QStringList backups =
        QDir(store.dir.path()).entryList({QStringLiteral("Data-backup-*")}, QDir::Dirs | QDir::Hidden);
    if (!rebuilt) {
        QVERIFY(backups.isEmpty());
        return;
    }

    // The old Data folder, whole, in a dated folder beside the new one, named in the message.
    QCOMPARE(backups.size(), 1);
    // Four digits, two, two, then six digits, separated by dashes after the Data-backup- prefix.
    static const QRegularExpression dated(QStringLiteral("^Data-backup-\\d{4}-\\d{2}-\\d{2}-\\d{6}$"));
    QVERIFY2(dated.match(backups.first()).hasMatch(), qPrintable(backups.first()));
    const QString backup = store.Path(backups.first());
    // The message ends with the expected text, then the backup folder's full path, then a full
    // stop.
    QVERIFY2(shown.endsWith(message + backup + QLatin1Char('.')), qPrintable(shown));
    // The backup holds the old store file with the four lab files from Fill.
    QCOMPARE(::Sql(backup + QStringLiteral("/ZelvoraData.s3db"), QStringLiteral("SELECT count(*) FROM TabLabFiles")),
             QStringLiteral("4"));
    for (const QString& file : dataFiles)
        QVERIFY2(QFileInfo::exists(backup + QLatin1Char('/') + file), qPrintable(file));

    // FDBversion keeps the version found before the rebuild; the last word of the change gives it.
    // "UPDATE TabApp SET DBVersion = 100" yields 100, and "= 1" yields 1.
    QCOMPARE(store.dm->FDBversion, change.section(QLatin1Char(' '), -1).toInt());
    QCOMPARE(store.Sql(QStringLiteral("SELECT * FROM TabApp")), QStringLiteral("1|101"));
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Tab%'")),
             QStringLiteral("4"));
    // The rebuilt store is open and usable.
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);
    // InsertRecord returns the new row's ID, which is positive on a working store.
    QVERIFY(InsertRecord(*query, QStringLiteral("TabLabFiles"), QStringLiteral("Tipo"), QStringLiteral("1"), false) >
            0);
    // The query is released before the module is ended below.
    query.reset();

    // A second old store in the same second gets a folder of its own.
    store.dm.reset();
    // Sets the rebuilt store back to the old version, so the next start rebuilds it again.
    store.Sql(change);
    QVERIFY(store.Start().contains(message));
    // Two backups made within the same second must still end up in two separate folders.
    QCOMPARE(QDir(store.dir.path()).entryList({QStringLiteral("Data-backup-*")}, QDir::Dirs).size(), 2);
}

void TstStorage::blockedDirectory_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("notAttempted");

    // Folders are made in the order Data, Logs, Firmwares and the work stops at the first failure.
    // Folders before the blocked one are created, and those after it are never tried.
    QTest::newRow("Data") << "Data" << QStringList() << QStringList{"Logs", "Firmwares"};
    QTest::newRow("Logs") << "Logs" << QStringList{"Data"} << QStringList{"Firmwares"};
    QTest::newRow("Firmwares") << "Firmwares" << QStringList{"Data", "Logs"} << QStringList();
}

void TstStorage::blockedDirectory()
{
    QFETCH(QString, blocked);
    QFETCH(QStringList, created);
    QFETCH(QStringList, notAttempted);

    TStore store;
    // A plain file of that name stands where the directory should go; even root cannot pass it.
    WriteFile(store.Path(blocked), "not a directory");
    // The message names the full path of the blocked folder.
    const QString expected = QStringLiteral("Erro ao criar diretório: ") + store.Path(blocked);

    // Built directly instead of through Start, so FormCreate's exception can be checked on its
    // own.
    store.dm = std::make_unique<TDMdatabase>(store.dir.path());
    try {
        store.dm->FormCreate();
        QFAIL("FormCreate succeeded");
    } catch (const TDataError& error) {
        QCOMPARE(error.Message(), expected);
    }
    for (const QString& name : created)
        QVERIFY2(QFileInfo(store.Path(name)).isDir(), qPrintable(name));
    for (const QString& name : notAttempted)
        QVERIFY2(!QFileInfo::exists(store.Path(name)), qPrintable(name));
    // After the failed FormCreate there is no connection, and getFDQuery hands out nothing.
    QVERIFY(!store.dm->Connected());
    QVERIFY(!store.dm->getFDQuery());

    // The start-up check tries again and reports the same.
    try {
        store.dm->init();
        QFAIL("init succeeded");
    } catch (const TDataError& error) {
        QCOMPARE(error.Message(), expected);
    }
    // Neither attempt replaced or changed the file that blocks the folder.
    QCOMPARE(ReadFile(store.Path(blocked)), QByteArray("not a directory"));
}

void TstStorage::notADatabase_data()
{
    QTest::addColumn<QByteArray>("content");

    // A plain text file of no database form at all.
    QTest::newRow("text") << QByteArray("Lista de materiais:\n- 2 motores\n- 1 buzzer\n");
    // The explicit length 27 keeps the embedded NUL and the text after it; the file carries
    // SQLite's 16-byte header string but is far too short to be a database.
    QTest::newRow("short file with the SQLite mark") << QByteArray("SQLite format 3\0 cut short", 27);
    // The 16-byte header string followed by 4080 filler bytes, 4096 bytes in all.
    QTest::newRow("SQLite mark then garbage") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xAB');
}

void TstStorage::notADatabase()
{
    QFETCH(QByteArray, content);

    TStore store;
    WriteFile(store.DbPath(), content);
    // A log file is present so the test can check that a refusal deletes nothing in Logs either.
    WriteFile(store.Path(QStringLiteral("Logs/zvoralog.bin")));
    const QString expected = QStringLiteral("O arquivo %1 não é um banco de dados válido.").arg(store.DbPath());

    store.dm = std::make_unique<TDMdatabase>(store.dir.path());
    // Neither the start nor a rebuild may open, replace or wipe the file.
    const std::function<void()> attempts[] = {[&] { store.dm->FormCreate(); }, [&] { store.dm->init(); },
                                              [&] { store.dm->reset(); }};
    // Each of the three entry points is tried on the same module in turn; reset here is the
    // module's own, called through ->.
    for (const auto& attempt : attempts) {
        try {
            attempt();
            QFAIL("a file that is not a database was accepted");
        } catch (const TDataError& error) {
            // The message starts with the expected sentence and may go on with more text.
            QVERIFY2(error.Message().startsWith(expected), qPrintable(error.Message()));
        }
        QCOMPARE(ReadFile(store.DbPath()), content);
        // Exactly the two files written by the test: no backup, no journal and no new store were
        // left behind.
        QCOMPARE(FilesUnder(store.dir.path()),
                 QStringList({QStringLiteral("Data/ZelvoraData.s3db"), QStringLiteral("Logs/zvoralog.bin")}));
        QVERIFY(!store.dm->getFDQuery());
    }
}

void TstStorage::notOurStore_data()
{
    // The statements are split on "; " and each runs on its own connection.
    QTest::addColumn<QString>("schema"); // what the file holds
    QTest::addColumn<QString>("says");

    QTest::newRow("another program's database")
        << "CREATE TABLE Compras (ID INTEGER PRIMARY KEY, Item TEXT); INSERT INTO Compras VALUES (1, 'motor')"
        << "é um banco de dados, mas não é do Zelvora. Nada foi alterado";
    QTest::newRow("TabApp without DBVersion")
        << "CREATE TABLE TabApp (ID INTEGER PRIMARY KEY, Versao TEXT); INSERT INTO TabApp VALUES (1, '1.0')"
        << "não tem o campo DBVersion na tabela TabApp";
}

// A database that is not ours is neither given our tables nor switched to
// another journal, nor wiped; the user is told which file and what to do.
void TstStorage::notOurStore()
{
    QFETCH(QString, schema);
    QFETCH(QString, says);

    TStore store;
    // The folder is made first, because SQLite creates the file on open but not its folder.
    QDir().mkpath(store.Path(QStringLiteral("Data")));
    for (const QString& statement : schema.split(QStringLiteral("; ")))
        store.Sql(statement);
    WriteFile(store.Path(QStringLiteral("Logs/zvoralog.bin")));
    const QByteArray before = ReadFile(store.DbPath());
    const QStringList files = FilesUnder(store.dir.path());

    store.dm = std::make_unique<TDMdatabase>(store.dir.path());
    const std::function<void()> attempts[] = {[&] { store.dm->FormCreate(); }, [&] { store.dm->init(); },
                                              [&] { store.dm->reset(); }};
    for (const auto& attempt : attempts) {
        try {
            attempt();
            QFAIL("a database that is not ours was accepted");
        } catch (const TDataError& error) {
            // The message must give the reason, the file's full path and the advice phrase.
            QVERIFY2(error.Message().contains(says), qPrintable(error.Message()));
            QVERIFY2(error.Message().contains(store.DbPath()), qPrintable(error.Message()));
            QVERIFY2(error.Message().contains(QStringLiteral("mova ou renomeie")), qPrintable(error.Message()));
        }
        // The file's bytes are compared as well, so even an unchanged-looking rewrite would fail
        // this check.
        QCOMPARE(ReadFile(store.DbPath()), before);
        QCOMPARE(FilesUnder(store.dir.path()), files);
        QVERIFY(!store.dm->getFDQuery());
    }
}

void TstStorage::readOnlyStore_data()
{
    // With no earlier store, only an empty Data folder exists and the store file is absent.
    QTest::addColumn<bool>("existing"); // a store from an earlier start, or none yet
    QTest::addColumn<QString>("locked"); // made read-only: the file or its folder
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("names");

    // %1 is filled with the full path of the file or folder named in the last column.
    const QString file = QStringLiteral("O banco de dados %1 está protegido contra gravação. Nada foi alterado");
    const QString folder = QStringLiteral("A pasta %1, onde fica o banco de dados do Zelvora, está protegida");
    QTest::newRow("store file") << true << "Data/ZelvoraData.s3db" << file << "Data/ZelvoraData.s3db";
    QTest::newRow("store folder") << true << "Data" << folder << "Data";
    QTest::newRow("folder of a new store") << false << "Data" << folder << "Data";
}

void TstStorage::readOnlyStore()
{
    QFETCH(bool, existing);
    QFETCH(QString, locked);
    QFETCH(QString, says);
    QFETCH(QString, names);

    TStore store;
    if (existing) {
        QCOMPARE(store.Start(), QString());
        Fill(store);
        // The module is ended so the store file is not held open while its permissions change.
        store.dm.reset();
    } else {
        // The store file is missing here, so the byte snapshot below is empty.
        QDir().mkpath(store.Path(QStringLiteral("Data")));
    }
    const QByteArray before = ReadFile(store.DbPath());
    const QStringList files = FilesUnder(store.dir.path());
    const QString lockedPath = store.Path(locked);
    // The old permissions are kept so they can be put back after the start.
    const QFile::Permissions permissions = QFile::permissions(lockedPath);
    // Every write bit is cleared, for owner, user, group and others.
    QVERIFY(QFile::setPermissions(
        lockedPath, permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));

    QString shown;
    {
        // Held only for the start and the check on the query; it ends at the closing brace, before
        // the permissions are restored.
        TNoPermissionOverride asAUser;
        shown = store.Start();
        QVERIFY(!store.dm->getFDQuery());
    }
    // Restored before the checks below, so an early return from a failed check does not leave the
    // path read-only when the temporary directory is removed.
    QVERIFY(QFile::setPermissions(lockedPath, permissions));

    // The message starts with the sentence for the full path of the locked file or folder.
    QVERIFY2(shown.startsWith(says.arg(store.Path(names))), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("permita a gravação")), qPrintable(shown));
    // The raw SQLite word must not leak into the text shown.
    QVERIFY2(!shown.contains(QStringLiteral("readonly")), qPrintable(shown));
    QCOMPARE(ReadFile(store.DbPath()), before);
    // No file was created, for example a journal or a new store in an empty Data.
    QCOMPARE(FilesUnder(store.dir.path()), files);
    // The events from Fill are all still there.
    if (existing)
        QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabEventos")), QStringLiteral("4"));
}

void TstStorage::findHelpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariant>("bound");
    // 0 means no row, -1 means several rows, and any other value is the ID of the one row found.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("selected");

    // FindID binds numeric text as a 64-bit integer; text that is not a number is bound as it
    // stands, as the two rows further on show.
    QTest::newRow("FindID no row") << "FindID"
                                   << "TabEventos"
                                   << "IDArquivo"
                                   << "99"
                                   << "SELECT * FROM TabEventos WHERE IDArquivo = ?" << QVariant(99LL) << 0 << "";
    QTest::newRow("FindID by key") << "FindID"
                                   << "TabEventos"
                                   << "ID"
                                   << "11"
                                   << "SELECT * FROM TabEventos WHERE ID = ?" << QVariant(11LL) << 11 << "11";
    QTest::newRow("FindID several rows") << "FindID"
                                         << "TabEventos"
                                         << "IDArquivo"
                                         << "7"
                                         << "SELECT * FROM TabEventos WHERE IDArquivo = ?" << QVariant(7LL) << -1
                                         << "10,11,12";
    QTest::newRow("FindIDByText exact text")
        << "FindIDByText"
        << "TabLabFiles"
        << "Nome"
        << "Pisca"
        << "SELECT * FROM TabLabFiles WHERE Nome = ?" << QVariant("Pisca") << 7 << "7";
    // The value comparison is case-sensitive, so "pisca" does not find "Pisca".
    QTest::newRow("FindIDByText other letter case")
        << "FindIDByText"
        << "TabLabFiles"
        << "Nome"
        << "pisca"
        << "SELECT * FROM TabLabFiles WHERE Nome = ?" << QVariant("pisca") << 0 << "";
    // The field name is written into the statement as given; SQLite matches column names
    // regardless of case.
    QTest::newRow("FindIDByText field in any case")
        << "FindIDByText"
        << "TabLabFiles"
        << "nOmE"
        << "Melodia"
        << "SELECT * FROM TabLabFiles WHERE nOmE = ?" << QVariant("Melodia") << 1 << "1";
    QTest::newRow("FindIDByText quote inside")
        << "FindIDByText"
        << "TabLabFiles"
        << "Nome"
        << "Sol \"maior\""
        << "SELECT * FROM TabLabFiles WHERE Nome = ?" << QVariant("Sol \"maior\"") << 2 << "2";
    // FindIDByText binds "1" as text, yet the column's integer affinity makes it equal to 1, so
    // files 7 and 8 match and the result is -1.
    QTest::newRow("FindIDByText on integer column")
        << "FindIDByText"
        << "TabLabFiles"
        << "Tipo"
        << "1"
        << "SELECT * FROM TabLabFiles WHERE Tipo = ?" << QVariant("1") << -1 << "7,8";
    // The value is a bound parameter, so the text Nome is compared as a string and never read as
    // the column.
    QTest::newRow("FindIDByText value naming a column")
        << "FindIDByText"
        << "TabLabFiles"
        << "Nome"
        << "Nome"
        << "SELECT * FROM TabLabFiles WHERE Nome = ?" << QVariant("Nome") << 0 << "";
    QTest::newRow("FindID text naming a column")
        << "FindID"
        << "TabEventos"
        << "IDArquivo"
        << "IDArquivo"
        << "SELECT * FROM TabEventos WHERE IDArquivo = ?" << QVariant("IDArquivo") << 0 << "";
    // The whole condition is bound as one string, so nothing matches.
    QTest::newRow("FindID text with a condition")
        << "FindID"
        << "TabEventos"
        << "IDArquivo"
        << "7 OR 1 = 1"
        << "SELECT * FROM TabEventos WHERE IDArquivo = ?" << QVariant("7 OR 1 = 1") << 0 << "";
    QTest::newRow("FindIDByInt") << "FindIDByInt"
                                 << "TabFirmwares"
                                 << "Model"
                                 << "3"
                                 << "SELECT * FROM TabFirmwares WHERE Model = ?" << QVariant(3) << 1 << "1";
    QTest::newRow("FindIDByInt no row") << "FindIDByInt"
                                        << "TabFirmwares"
                                        << "Model"
                                        << "-4"
                                        << "SELECT * FROM TabFirmwares WHERE Model = ?" << QVariant(-4) << 0 << "";
}

void TstStorage::findHelpers()
{
    QFETCH(QString, helper);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, statement);
    QFETCH(QVariant, bound);
    QFETCH(int, result);
    QFETCH(QString, selected);

    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    int found = 0;
    // Any helper name besides the first two goes to FindIDByInt, with the value converted to int,
    // e.g. "-4" becomes -4.
    if (helper == QLatin1String("FindID"))
        found = FindID(*query, table, field, value);
    else if (helper == QLatin1String("FindIDByText"))
        found = FindIDByText(*query, table, field, value);
    else
        found = FindIDByInt(*query, table, field, value.toInt());

    // Open on every selected row, on the first.
    QVERIFY(query->Active());
    // RecNo is 1 when a row was selected, and 0 on an empty result.
    QCOMPARE(query->RecNo(), selected.isEmpty() ? 0 : 1);
    QCOMPARE(query->Eof(), selected.isEmpty());
    QCOMPARE(Ids(*query), selected);
    QCOMPARE(found, result);
    // The value never appears in the statement text, only as the single bound parameter checked
    // next.
    QCOMPARE(query->CommandText(), statement);
    QCOMPARE(query->Params(), QVariantList{bound});
}

void TstStorage::insertRecord_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // When true, the query first holds the empty result of FindIDByInt on Model 4, and
    // InsertRecord keeps that statement rather than opening the whole table.
    QTest::addColumn<bool>("alreadyOpen"); // on the table's result of a FindIDByInt on Model 4
    QTest::addColumn<QString>("statement");
    // The first column is typeof followed by the value. With a NULL value the concatenation is
    // NULL, hence "NULL|NULL" for the empty field name, which inserts a row with no values besides
    // its ID.
    QTest::addColumn<QString>("stored"); // the new row as the store holds it, ID left out

    QTest::newRow("empty field name") << "TabLabFiles"
                                      << ""
                                      << "" << false << "SELECT * FROM TabLabFiles"
                                      << "NULL|NULL";
    // The text "2" is stored as the integer 2.
    QTest::newRow("lab file of a type") << "TabLabFiles"
                                        << "Tipo"
                                        << "2" << false << "SELECT * FROM TabLabFiles"
                                        << "integer 2|NULL";
    QTest::newRow("field name in any case") << "TabLabFiles"
                                            << "tipo"
                                            << "3" << false << "SELECT * FROM TabLabFiles"
                                            << "integer 3|NULL";
    QTest::newRow("catalogue entry on the open query") << "TabFirmwares"
                                                       << "Model"
                                                       << "4" << true << "SELECT * FROM TabFirmwares WHERE Model = ?"
                                                       << "integer 4|NULL|NULL|NULL";
}

void TstStorage::insertRecord()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, alreadyOpen);
    QFETCH(QString, statement);
    QFETCH(QString, stored);

    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);
    if (alreadyOpen)
        QCOMPARE(FindIDByInt(*query, table, QStringLiteral("Model"), 4), 0);

    // The largest ID before the insert; the new ID must be above it, e.g. above 8 for TabLabFiles
    // and above 1 for TabFirmwares.
    const int lastID = store.Sql(QStringLiteral("SELECT max(ID) FROM %1").arg(table)).toInt();
    const int id = InsertRecord(*query, table, field, value, alreadyOpen);
    QVERIFY(id > lastID);
    QCOMPARE(query->CommandText(), statement);
    // The new row stays in edit mode, so the caller can set more fields and post them.
    QCOMPARE(query->State(), TFDQuery::TState::Edit);
    // The ID field already holds the ID that InsertRecord returned.
    QCOMPARE(query->FieldByName(QStringLiteral("ID")).toInt(), id);

    const QString columns = table == QLatin1String("TabLabFiles")
                                ? QStringLiteral("typeof(Tipo) || ' ' || Tipo, Nome")
                                : QStringLiteral("typeof(Model) || ' ' || Model, Version, Data, filepath");
    QCOMPARE(store.Sql(QStringLiteral("SELECT %1 FROM %2 WHERE ID = %3").arg(columns, table).arg(id)), stored);
}

void TstStorage::insertedRowStaysInEdit()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    // A new lab file gets its name on the row left in edit mode.
    const QString files = QStringLiteral("TabLabFiles");
    // The row is stored by InsertRecord itself; the Post below adds the name to it.
    const int named = InsertRecord(*query, files, QStringLiteral("Tipo"), QStringLiteral("1"), false);
    query->SetFieldByName(QStringLiteral("Nome"), QStringLiteral("Minha música"));
    query->Post();
    // Closing instead of posting keeps the row as first posted.
    const int unnamed = InsertRecord(*query, files, QStringLiteral("Tipo"), QStringLiteral("1"), false);
    // This name is never posted.
    query->SetFieldByName(QStringLiteral("Nome"), QStringLiteral("descartado"));
    query->Close();

    // The second row kept Nome NULL, so closing dropped the unposted name.
    QCOMPARE(store.Sql(QStringLiteral("SELECT ID, Tipo, Nome FROM TabLabFiles ORDER BY ID")),
             QStringLiteral("%1|1|Minha música;%2|1|NULL").arg(named).arg(unnamed));
}

void TstStorage::updateFieldByID_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // "true" means the row was updated, "false" that no row had that ID; any other text is the
    // start of the message raised.
    QTest::addColumn<QString>("result"); // "true", "false" or the start of the raised message
    QTest::addColumn<QString>("row11"); // LedColor, BuzFreq, Detail of event 11 afterwards

    // Event 11 as Fill leaves it: LedColor 2, BuzFreq and Detail NULL. Failed updates must leave
    // it this way.
    const QString before = QStringLiteral("integer 2|NULL|NULL");
    QTest::newRow("integer value") << "TabEventos" << 11 << "LedColor" << QVariant(5) << "true"
                                   << "integer 5|NULL|NULL";
    // The text "440" lands in the integer column as the integer 440.
    QTest::newRow("text into an integer column") << "TabEventos" << 11 << "BuzFreq" << QVariant("440") << "true"
                                                 << "integer 2|integer 440|NULL";
    // Quotes and SQL fragments in the text are stored character for character.
    QTest::newRow("text with quotes is stored as it is")
        << "TabEventos" << 11 << "Detail" << QVariant("Dó \"C4\"'); DROP TABLE TabEventos; --") << "true"
        << "integer 2|NULL|text Dó \"C4\"'); DROP TABLE TabEventos; --";
    QTest::newRow("missing row") << "TabEventos" << 99 << "LedColor" << QVariant(5) << "false" << before;
    QTest::newRow("unknown field") << "TabEventos" << 11 << "Cor" << QVariant(5) << "Campo não encontrado: Cor"
                                   << before;
    // Text that is not a number is refused for an integer column before anything is written.
    QTest::newRow("not a number for an integer column")
        << "TabEventos" << 11 << "LedColor" << QVariant("vermelho") << "Valor inválido para o campo LedColor" << before;
    QTest::newRow("unknown table") << "TabEvento" << 11 << "LedColor" << QVariant(5) << "Erro no banco de dados"
                                   << before;
}

void TstStorage::updateFieldByID()
{
    QFETCH(QString, table);
    QFETCH(int, id);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, result);
    QFETCH(QString, row11);

    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    QString outcome;
    try {
        outcome = UpdateFieldByID(*query, table, id, field, value) ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const TDataError& error) {
        outcome = error.Message();
    }
    QVERIFY2(outcome.startsWith(result), qPrintable(outcome));
    // Each case, failures included, leaves a SELECT with the ID written into the statement text.
    QCOMPARE(query->CommandText(), QStringLiteral("SELECT * FROM %1 WHERE ID = %2").arg(table).arg(id));
    // The query is closed after the call, whether it succeeded or raised.
    QVERIFY(!query->Active());
    // The CASE wraps keep NULL as NULL; a bare concatenation with typeof would give "null " plus
    // NULL, which is NULL anyway, but the explicit form makes the intent plain.
    QCOMPARE(store.Sql(QStringLiteral("SELECT typeof(LedColor) || ' ' || LedColor, "
                                      "CASE WHEN BuzFreq IS NULL THEN NULL ELSE typeof(BuzFreq) || ' ' || BuzFreq END, "
                                      "CASE WHEN Detail IS NULL THEN NULL ELSE typeof(Detail) || ' ' || Detail END "
                                      "FROM TabEventos WHERE ID = 11")),
             row11);
    // All four events remain, so neither a failure nor the quoted text removed a row.
    QCOMPARE(store.Sql(QStringLiteral("SELECT group_concat(ID) FROM TabEventos")), QStringLiteral("10,11,12,13"));
}

void TstStorage::deleteWhere_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // The IDs left in the table afterwards, in ascending order.
    QTest::addColumn<QString>("left");

    // The text "7" is bound, and the integer affinity of ID makes it equal to 7.
    QTest::newRow("text key matches the integer key") << "TabLabFiles"
                                                      << "ID"
                                                      << "7"
                                                      << "1,2,8";
    QTest::newRow("events of a file") << "TabEventos"
                                      << "IDArquivo"
                                      << "7"
                                      << "13";
    QTest::newRow("missing row is no error") << "TabLabFiles"
                                             << "ID"
                                             << "99"
                                             << "1,2,7,8";
    QTest::newRow("by text") << "TabLabFiles"
                             << "Nome"
                             << "Melodia"
                             << "2,7,8";
    // The bound value keeps its quotes as plain characters, so it matches no ID and nothing is
    // deleted.
    QTest::newRow("a quote cannot widen the match") << "TabLabFiles"
                                                    << "ID"
                                                    << "7\" OR \"1\" = \"1"
                                                    << "1,2,7,8";
    // A double-quoted value that names a column reads as that column: every row would match itself.
    QTest::newRow("value naming a column") << "TabEventos"
                                           << "IDArquivo"
                                           << "IDArquivo"
                                           << "10,11,12,13";
    // Bound as text, "ID" equals no integer key, so every row stays.
    QTest::newRow("value naming the key") << "TabLabFiles"
                                          << "ID"
                                          << "ID"
                                          << "1,2,7,8";
}

void TstStorage::deleteWhere()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, left);

    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    DeleteWhere(*query, table, field, value);
    QCOMPARE(store.Sql(QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM %1 ORDER BY ID)").arg(table)),
             left);
    // The field name is written into the statement, and the value only as a placeholder.
    QCOMPARE(query->CommandText(), QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, field));
    // The single parameter is the value exactly as given, as a string.
    QCOMPARE(query->Params(), QVariantList{value});
    // The query is left closed after the delete.
    QVERIFY(!query->Active());
}

void TstStorage::postedValuesAreBound()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);
    // A name holding both quote kinds and SQL fragments; it must be stored exactly as written.
    const QString name = QStringLiteral("a'); DELETE FROM TabLabFiles; -- \"b\"");

    // No row has ID 0, so this opens an empty result that still carries every field.
    query->Open(QStringLiteral("SELECT * FROM TabLabFiles WHERE ID = 0"));
    QCOMPARE(query->RecordCount(), 0);
    query->Append();
    // The upper-case name still finds Nome, since field lookup ignores case.
    query->SetFieldByName(QStringLiteral("NOME"), name);
    query->SetFieldByName(QStringLiteral("Tipo"), 2);
    query->Post();
    // After the post, the ID field holds the key the store assigned.
    const int id = query->FieldByName(QStringLiteral("ID")).toInt();
    QVERIFY(id > 0);
    // The appended row now counts in the result, and the cursor is on it.
    QCOMPARE(query->RecordCount(), 1);
    QCOMPARE(query->RecNo(), 1);
    // Committed at once: another connection sees it.
    QCOMPARE(store.Sql(QStringLiteral("SELECT ID, Tipo, Nome FROM TabLabFiles")),
             QStringLiteral("%1|2|%2").arg(id).arg(name));

    query->Edit();
    // An empty string for the integer column is stored as NULL, as the check below shows.
    query->SetFieldByName(QStringLiteral("Tipo"), QStringLiteral(""));
    query->Post();
    QCOMPARE(store.Sql(QStringLiteral("SELECT Tipo, Nome FROM TabLabFiles")), QStringLiteral("NULL|%1").arg(name));
}

// One query posts to two tables, changing other fields each time: each post
// writes exactly its own fields to its own row.
void TstStorage::postsOfChangingFieldsAndTables()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    // Each call reopens the query on one row, edits it, and posts only the fields given.
    const auto edit = [&](const char* sql, const QList<QPair<QString, QVariant>>& fields) {
        query->Open(QLatin1String(sql));
        query->Edit();
        for (const auto& [name, value] : fields)
            query->SetFieldByName(name, value);
        query->Post();
    };
    // Fill gave events 10 to 12 the LedColor values 1 to 3 and no LedFreq.
    edit("SELECT * FROM TabEventos WHERE ID = 10", {{"LedColor", 7}});
    edit("SELECT * FROM TabEventos WHERE ID = 11", {{"LedFreq", 8}, {"LedColor", 9}});
    edit("SELECT * FROM TabLabFiles WHERE ID = 7", {{"Nome", "Pisca lento"}});
    edit("SELECT * FROM TabEventos WHERE ID = 12", {{"LedColor", 5}});
    edit("SELECT * FROM TabLabFiles WHERE ID = 8", {{"Tipo", 4}});
    // Event 10 got only LedColor, 11 got both fields, and 12 got only LedColor; LedFreq stays NULL
    // wherever it was not set.
    QCOMPARE(store.Sql(QStringLiteral("SELECT ID, LedColor, LedFreq FROM TabEventos WHERE IDArquivo = 7 ORDER BY ID")),
             QStringLiteral("10|7|NULL;11|9|8;12|5|NULL"));
    // File 7 kept its Tipo 1 while its name changed, and file 8 kept its name while its Tipo
    // changed.
    QCOMPARE(store.Sql(QStringLiteral("SELECT ID, Tipo, Nome FROM TabLabFiles WHERE ID IN (7, 8) ORDER BY ID")),
             QStringLiteral("7|1|Pisca lento;8|4|Pisca rápido"));

    // Inserting with other fields each time.
    query->Open(QStringLiteral("SELECT * FROM TabLabFiles WHERE ID = 0"));
    // Same empty result, so the query has every field of the table but no row.
    query->Append();
    query->SetFieldByName(QStringLiteral("Tipo"), 3);
    query->Post();
    query->Append();
    query->SetFieldByName(QStringLiteral("Nome"), QStringLiteral("Rota"));
    query->Post();
    // The second row has no Tipo, so the first append's value did not carry over to the second.
    QCOMPARE(store.Sql(QStringLiteral("SELECT Tipo, Nome FROM TabLabFiles WHERE ID > 8 ORDER BY ID")),
             QStringLiteral("3|NULL;NULL|Rota"));
}

// A query taken before a rebuild still posts afterwards, on the new store.
void TstStorage::postsAfterTheStoreIsRebuilt()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);
    // Inserts a lab file of the given type, names it on the row left in edit mode, and posts it.
    const auto addFile = [&](const char* type, const char* name) {
        const int id =
            InsertRecord(*query, QStringLiteral("TabLabFiles"), QStringLiteral("Tipo"), QLatin1String(type), false);
        query->SetFieldByName(QStringLiteral("Nome"), QLatin1String(name));
        query->Post();
        return id;
    };
    QVERIFY(addFile("1", "Antes") > 0);
    // The module rebuilds the store while the query taken before is still held.
    store.dm->reinit();
    QVERIFY(addFile("2", "Depois") > 0);
    // Only the row added after the rebuild is there: the earlier one went with the old store, and
    // the later post reached the new one.
    QCOMPARE(store.Sql(QStringLiteral("SELECT Tipo, Nome FROM TabLabFiles")), QStringLiteral("2|Depois"));
}

void TstStorage::postOfVanishedRowFails()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    QVERIFY(query);

    // The query is left open on row 7.
    QCOMPARE(FindID(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("7")), 7);
    // Deleted on another connection, behind the query's back.
    store.Sql(QStringLiteral("DELETE FROM TabLabFiles WHERE ID = 7"));
    query->Edit();
    query->SetFieldByName(QStringLiteral("Nome"), QStringLiteral("Pisca devagar"));
    // The post finds no row to update and raises TDataError.
    QVERIFY_THROWS_EXCEPTION(TDataError, query->Post());
    // The failed post leaves the query in edit mode.
    QCOMPARE(query->State(), TFDQuery::TState::Edit);
    // The failed post did not recreate the deleted row.
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabLabFiles WHERE ID = 7")), QStringLiteral("0"));
}

// One owner: the query the caller holds. The store, ending first, neither frees it
// nor leaves it pointing at a closed connection.
void TstStorage::queryOutlivesTheStore()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    // getFDQuery returns a unique_ptr, so the test, not the module, owns the query.
    std::unique_ptr<TFDQuery> query = store.dm->getFDQuery();
    QVERIFY(query);
    QCOMPARE(FindID(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("7")), 7);
    // ignoreMessage makes the test fail unless exactly this warning appears; it counts the one
    // query still held.
    QTest::ignoreMessage(QtWarningMsg, "TDMdatabase: 1 query object(s) still alive when the store ended");
    store.dm.reset();
    // Ending the module closed the query's result.
    QVERIFY(!query->Active());
    // Later use raises TDataError instead of running on the closed connection.
    QVERIFY_THROWS_EXCEPTION(TDataError, query->Open(QStringLiteral("SELECT * FROM TabLabFiles")));
    QVERIFY_THROWS_EXCEPTION(
        TDataError, DeleteWhere(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("7")));
    query.reset();
    // All four rows are still there, so the refused DeleteWhere deleted nothing.
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabLabFiles")), QStringLiteral("4"));
}

void TstStorage::transactionCommitsAllOrNothing()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    Fill(store);
    std::unique_ptr<TFDQuery> query = store.dm->getFDQuery();
    // Inserts a lab file with only a name, then closes the query, which leaves the row in edit
    // mode.
    const auto addFile = [&](const char* name) {
        InsertRecord(*query, QStringLiteral("TabLabFiles"), QStringLiteral("Nome"), QLatin1String(name), false);
        query->Close();
    };

    // InTransaction lets the lambda's own std::runtime_error through unchanged.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error, InTransaction(*query, [&] {
            addFile("primeiro");
            DeleteWhere(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("7"));
            FindID(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("1"));
            throw std::runtime_error("falhou no meio");
        }));
    // FindID left the query open inside the transaction; the failure closed it.
    QVERIFY(!query->Active());
    // Both the insert and the delete were rolled back, so the IDs are the same four as before.
    QCOMPARE(store.Sql(QStringLiteral("SELECT group_concat(ID) FROM TabLabFiles")), QStringLiteral("1,2,7,8"));

    // InTransaction returns what the lambda returns.
    const int id = InTransaction(*query, [&] {
        addFile("segundo");
        DeleteWhere(*query, QStringLiteral("TabLabFiles"), QStringLiteral("ID"), QStringLiteral("7"));
        return 42;
    });
    QCOMPARE(id, 42);
    // Only "segundo" has an ID above 8; had "primeiro" survived, the '/'-joined list would show
    // both names.
    QCOMPARE(store.Sql(QStringLiteral("SELECT group_concat(Nome, '/') FROM TabLabFiles WHERE ID > 8")),
             QStringLiteral("segundo"));
    // The delete inside the committed transaction stays.
    QCOMPARE(store.Sql(QStringLiteral("SELECT count(*) FROM TabLabFiles WHERE ID = 7")), QStringLiteral("0"));
}

void TstStorage::workerReadsWhileUiWrites()
{
    TStore store;
    QCOMPARE(store.Start(), QString());
    // Only file 7 is present, so its events are the only ones in the table.
    store.Sql(QStringLiteral("INSERT INTO TabLabFiles (ID, Tipo, Nome) VALUES (7, 1, 'Pisca')"));
    // The recursive CTE counts 1 to 30, making 30 events of file 7 with EvtOrder 1 to 30.
    store.Sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                             "INSERT INTO TabEventos (IDArquivo, EvtOrder) SELECT 7, i FROM n"));

    // The UI loop sets stop when it is done, the worker sets failed so the UI loop ends early, and
    // reads counts the worker's complete passes.
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int> reads{0};
    // Written only by the worker and read only after join, which orders the write before the read.
    QString workerError;
    QString workerConnection;
    // The playback of a file reads its events on a thread of its own.
    std::thread worker([&] {
        try {
            // The query is taken on the worker thread itself, so its connection belongs to that
            // thread.
            std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
            if (!query)
                throw TDataError(QStringLiteral("no query on the worker"));
            // The connection name is kept to compare with the UI thread's and to check it is gone
            // after the thread ends.
            workerConnection = query->Connection().connectionName();
            while (!stop) {
                // The 30 starting events are never deleted and the UI only adds more, so every
                // read must find several rows and at least 30 of them.
                if (FindID(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QStringLiteral("7")) !=
                        -1 ||
                    query->RecordCount() < 30)
                    throw TDataError(QStringLiteral("events missing"));
                // Every event's order is read, as a playback would.
                for (query->First(); !query->Eof(); query->Next())
                    query->FieldByName(QStringLiteral("EvtOrder")).toInt();
                ++reads;
            }
        } catch (const TDataError& error) {
            workerError = error.Message();
            failed = true;
        }
    });

    // Meanwhile the editor renumbers the file and adds events, each post on its own.
    QString uiError;
    int passes = 0;
    std::unique_ptr<TFDQuery> query(store.dm->getFDQuery());
    try {
        // Runs at least 100 passes and until the worker has read 20 times, stopping early if the
        // worker fails, and never beyond 5000 passes.
        while (!failed && (passes < 100 || reads < 20) && passes < 5000) {
            FindID(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QStringLiteral("7"));
            int order = 0;
            for (query->First(); !query->Eof(); query->Next()) {
                query->Edit();
                // Orders shift with each pass: on pass 3 the rows get 4, 5, 6 and so on.
                query->SetFieldByName(QStringLiteral("EvtOrder"), ++order + passes);
                query->Post();
            }
            // On passes 0, 10, 20 and so on, a new event of file 7 is added; the next FindID
            // reopens the query.
            if (passes % 10 == 0)
                InsertRecord(*query, QStringLiteral("TabEventos"), QStringLiteral("IDArquivo"), QStringLiteral("7"),
                             false);
            ++passes;
        }
    } catch (const TDataError& error) {
        uiError = error.Message();
    }
    // The worker's loop sees stop and ends; join waits for it before the results are read.
    stop = true;
    worker.join();

    QCOMPARE(workerError, QString());
    QCOMPARE(uiError, QString());
    QVERIFY(reads >= 20);
    QVERIFY(!workerConnection.isEmpty());
    // Each thread had a connection of its own.
    QVERIFY(workerConnection != query->Connection().connectionName());
    // The worker's connection closed when its thread ended.
    QVERIFY(!QSqlDatabase::contains(workerConnection));
}

// Runs the test class with a core application and no GUI; the moc output is included because
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TstStorage)
#include "tst_storage.moc"
