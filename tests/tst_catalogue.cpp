// The catalogue check, the REST client and the busy overlay against a local
// HTTPS server with a test authority: what is asked, what is written, and what
// stays untouched when anything goes wrong.
#include "fakes.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/frmfirmware.h"
#include "firmware/frmrest.h"
#include "firmware/loading.h"
#include "httpspeer.h"
#include "storage/dmdatabase.h"
#include "storage/tablehelpers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {
// Exercises the firmware catalogue check end to end against local HTTPS peers: the REST client's
// posts, the check the firmware window runs, its downloads into the work folder, its rows in
// TabFirmwares, and the busy overlay. Catalogue, Entry and Digest build the JSON that each test
// hands to the peer with SetCatalogue, next to the files it serves with SetFile. TCheckRig then
// builds a database and a firmware window on a working directory and drives one check to its end.
// Most tests take the rows and the file tree before a check and compare them after it, so a
// refused or failed step must leave both as they were.
const QByteArray kAppKey = kRestAppKey;
// Text of the message box and memo line when the server cannot be talked to; tests compare against
// it exactly, with or without a cause appended after a colon.
const QString kUnreachable = QStringLiteral("Erro ao comunicar com o servidor");

// Entries go in verbatim and are joined with commas, so a test can slip in elements that are not
// entry objects at all; an empty list gives "firmwares":[] with the right appkey first.
QByteArray Catalogue(const QList<QByteArray>& entries)
{
    return "{\"appkey\":\"" + kAppKey + "\",\"firmwares\":[" + entries.join(',') + "]}";
}

// The day of the date is the version padded to two digits, so memo expectations follow from the
// version: version 7 gives "2024-05-07" and version 12 gives "2024-05-12". `extra` is pasted raw
// before the closing brace, so it must begin with its own comma, as Digest's output does.
QByteArray Entry(int model, int version, const QString& address, const QByteArray& extra = {})
{
    return QStringLiteral("{\"brd_model\":%1,\"fmw_version\":%2,\"fmw_file\":\"%3\",\"fmw_date\":\"2024-05-%4\"%5}")
        .arg(model)
        .arg(version)
        .arg(address)
        .arg(version, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(extra))
        .toUtf8();
}

// The digest member that lists `content` in the catalogue.
QByteArray Digest(const QByteArray& content)
{
    // Lower-case hex of the SHA-256, wrapped as a member with a leading comma so it can be passed
    // straight to Entry as `extra`.
    return ",\"fmw_sha256\":\"" + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "\"";
}

// Every file under `dir`, with its content.
QMap<QString, QByteArray> Tree(const QString& dir)
{
    // Keys are paths relative to `dir` and hidden files are included, so a staging file left next
    // to a firmware, or a write that climbed out of the work folder into the temporary root, shows
    // up as a difference between two snapshots. Empty directories add no key.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/Data/")))
            continue; // the store, compared by its rows
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(dir).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Notes whether the busy overlay still stood when a message box came up.
class TCheckMessages : public TMessageRecorder {
public:
    // The flag is sticky: once any message came up over the overlay it stays true, so a later
    // clean message cannot hide an earlier one. Tests expect it false, meaning the overlay is gone
    // before every message box.
    void ShowMessage(const QString& text) override
    {
        FOverlayUnder = FOverlayUnder || TLoading::Current();
        TMessageRecorder::ShowMessage(text);
    }
    bool FOverlayUnder = false;
};

// Members are built in declaration order, so `root` exists before `work` reads its path, and
// `data` before the window that receives it through the deps.
struct TCheckRig {
    THttpsPeer& peer;
    QTemporaryDir root; // the working directory two levels down: a climb out of it lands here
    // With the default work folder, Tree keys under the root read like
    // "app/w/Firmwares/board3.bin", which the download tests rely on.
    QString work = root.path() + QStringLiteral("/app/w");
    TCheckMessages messages;
    std::unique_ptr<TDMdatabase> data;
    QWidget main;
    std::unique_ptr<TFrmFirmware> window;
    // Read by the hasInternet hook on whatever thread asks; nothingAskedWithoutInternet sets it
    // false before showing the window.
    bool internet = true;
    // The platform may take a second to answer: never asked on the window's thread.
    std::atomic<bool> internetAskedOnUiThread{false};

    // `workDir`: a working directory of the test's own that outlives the rig; the rig's own otherwise.
    explicit TCheckRig(THttpsPeer& server, const QString& catalogueUrl = {}, QList<QSslCertificate> trusted = {},
                       const QString& workDir = {})
        : peer(server)
    {
        // An outside folder lets a second rig, or a child process, find what an earlier one left,
        // as killedSwapIsRecovered needs.
        if (!workDir.isEmpty())
            work = workDir;
        // The folder must exist before the database is opened on it.
        QDir().mkpath(work);
        data = std::make_unique<TDMdatabase>(work);
        data->FormCreate();
        TFirmwareDeps deps;
        deps.data = data.get();
        deps.workDir = work;
        deps.messages = &messages;
        // No serial ports are offered, so nothing here reaches a board.
        deps.ports = [] { return QList<TCommPortEntry>{}; };
        // Flags any call made on the application's main thread; the answer itself comes from
        // `internet`.
        deps.hasInternet = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                internetAskedOnUiThread = true;
            return internet;
        };
        // An empty URL or trust list falls back to the peer's own, so a test can point the check
        // at a stranger's certificate, an unused port or a slow path. A rig with no trust at all
        // cannot be built this way, which is why failuresAreRaised uses TFrmREST directly for that
        // case.
        deps.catalogue.url = QUrl(catalogueUrl.isEmpty() ? peer.CatalogueUrl() : catalogueUrl);
        deps.catalogue.trusted = trusted.isEmpty() ? peer.Trusted() : trusted;
        main.resize(358, 600);
        main.show();
        window = std::make_unique<TFrmFirmware>(std::move(deps), &main);
    }
    // Ends the window first, while the database, the message recorder and the rig captured by the
    // hasInternet hook are still alive.
    ~TCheckRig() { window.reset(); }

    // Shows the window, which starts a check, and waits for the check to end.
    bool ShowAndWait()
    {
        window->show();
        return Wait();
    }
    bool Check()
    {
        // Starts a check the way the window's own code does, without showing it again.
        window->CheckUpdates();
        return Wait();
    }
    // qWait keeps the event loop turning, so what the check posts back to the window lands during
    // the wait; the last processEvents flushes anything posted just as the check ended, such as
    // the final memo lines. Gives up after 20 s and returns false, which every caller wraps in
    // QVERIFY.
    bool Wait()
    {
        QElapsedTimer clock;
        clock.start();
        while (window->CheckRunning() && clock.elapsed() < 20000)
            QTest::qWait(10);
        QCoreApplication::processEvents();
        return !window->CheckRunning();
    }
    // An empty name gives the firmware folder itself, with a trailing slash.
    QString Firmwares(const QString& name = {}) const { return data->FWorkDirFirmwares + QStringLiteral("/") + name; }
    QByteArray FileAt(const QString& name) const
    {
        QFile file(Firmwares(name));
        // The "<missing>" marker makes a comparison with the expected bytes fail visibly instead
        // of matching empty content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // "Model|Version|Data|filepath" of every row, in key order.
    QStringList Rows() const
    {
        // The query returned by getFDQuery is held and deleted by this unique_ptr when Rows
        // returns.
        std::unique_ptr<TFDQuery> q(data->getFDQuery());
        q->Open(QStringLiteral("SELECT * FROM TabFirmwares ORDER BY ID"));
        QStringList rows;
        for (q->First(); !q->Eof(); q->Next())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(q->FieldByName(QStringLiteral("Model")).toString(),
                             q->FieldByName(QStringLiteral("Version")).toString(),
                             q->FieldByName(QStringLiteral("Data")).toString(),
                             q->FieldByName(QStringLiteral("filepath")).toString());
        return rows;
    }
    // Leaves a row as an earlier check would have: Data is the entry JSON at an old address with
    // no digest member, and filepath is the bare name. The file itself is not written here; tests
    // that need it write "old firmware" themselves.
    void SeedRow(int model, int version, const QString& file)
    {
        std::unique_ptr<TFDQuery> q(data->getFDQuery());
        InsertRecord(*q, QStringLiteral("TabFirmwares"), QStringLiteral("Model"), QString::number(model), false);
        TZMFirmwares entry;
        // Going through TZMFirmwares stores Data in the form its ToJson gives, not the raw text
        // from Entry.
        entry.FromJson(QString::fromUtf8(Entry(model, version, QStringLiteral("https://old/fw/") + file)));
        q->SetFieldByName(QStringLiteral("Version"), version);
        q->SetFieldByName(QStringLiteral("Data"), entry.ToJson());
        q->SetFieldByName(QStringLiteral("filepath"), file);
        q->Post();
        q->Close();
    }
    QStringList Memo() const { return window->MemoLines(); }
    // Only names starting with a dot, system files included: a staging file such as
    // ".board3.bin.new" would be listed here.
    QStringList Hidden() const
    {
        return QDir(Firmwares())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
            .filter(QRegularExpression(QStringLiteral("^\\.")));
    }
    QPushButton* BtRecord() const { return window->findChild<QPushButton*>(QStringLiteral("BtRecord")); }
};
} // namespace

class TstCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<THttpsPeer> FPeer;
    // Lets tests check that a valid certificate from an authority the client was not given is
    // refused.
    std::unique_ptr<THttpsPeer> FStranger; // a certificate nobody here trusts

private slots:
    // Both peers start once for every test function in this class; each must report Ok before any
    // test runs.
    void initTestCase()
    {
        FPeer = std::make_unique<THttpsPeer>();
        FStranger = std::make_unique<THttpsPeer>(QStringLiteral("stranger"));
        QVERIFY(FPeer->Ok());
        QVERIFY(FStranger->Ok());
    }
    // Empties the request and post logs before every test function, so counts and bodies read
    // later come from that test's own traffic.
    void init()
    {
        FPeer->Write(QStringLiteral("requests.log"), {});
        FPeer->Write(QStringLiteral("posts.log"), {});
    }

    // ---- the REST client ----

    void postBodyKeepsOrderAndGainsTheKey()
    {
        // The reply must carry the appkey, or the handler would not run, as the next test shows.
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TFrmREST rest(FPeer->Trusted());
        TJSONObject body;
        body.AddPair(QStringLiteral("filters"), QStringLiteral("3"));
        int code = 0;
        // `code` is compared right after Post returns with no waiting, so the handler must have
        // run inside Post.
        rest.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int status) { code = status; });
        QCOMPARE(code, 200);
        // The key pair goes after the caller's pairs, and into the caller's own body: its count
        // goes from 1 to 2 with "apikey" second.
        QCOMPARE(FPeer->Read(QStringLiteral("posts.log")).trimmed(),
                 QByteArray("{\"filters\":\"3\",\"apikey\":\"a1b2c3d4-e5f6-4a7b-9c8d-0e1f2a3b4c5d\"}"));
        QCOMPARE(body.Count(), 2);
        QCOMPARE(body.Pairs().at(1).first, QStringLiteral("apikey"));
    }

    void replyReachesHandlerOnlyWithTheAppKey_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        // The appkey is compared exactly, in case and length; a 404 with the right key still
        // reaches the handler with its status.
        QTest::addColumn<int>("handled"); // the code the handler got, or -1
        QTest::newRow("right key") << "{\"appkey\":\"" + kAppKey + "\"}" << 200 << 200;
        QTest::newRow("404 reaches the handler") << "{\"appkey\":\"" + kAppKey + "\"}" << 404 << 404;
        QTest::newRow("upper-case key") << "{\"appkey\":\"" + kAppKey.toUpper() + "\"}" << 200 << -1;
        QTest::newRow("no key") << QByteArray("{\"firmwares\":[]}") << 200 << -1;
        QTest::newRow("key one character short") << "{\"appkey\":\"" + kAppKey.chopped(1) + "\"}" << 200 << -1;
        QTest::newRow("not json") << QByteArray("<html>ok</html>") << 200 << -1;
    }
    void replyReachesHandlerOnlyWithTheAppKey()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, handled);
        FPeer->SetCatalogue(reply, status);
        TFrmREST rest(FPeer->Trusted());
        TJSONObject body;
        int code = -1;
        rest.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int got) { code = got; });
        QCOMPARE(code, handled);
    }

    void failuresAreRaised_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trustPeer");
        // Every row points somewhere Post must reject and throw TNetError for: a 500 status, a
        // port nobody listens on, a certificate from another authority, and the peer's certificate
        // with no authority given.
        QTest::newRow("status 500") << FPeer->CatalogueUrl() << true;
        QTest::newRow("nobody listening") << QStringLiteral("https://127.0.0.1:1/zelvora/getFirmwares/") << true;
        QTest::newRow("certificate of another") << FStranger->CatalogueUrl() << true;
        QTest::newRow("test authority not trusted") << FPeer->CatalogueUrl() << false;
    }
    void failuresAreRaised()
    {
        QFETCH(QString, url);
        QFETCH(bool, trustPeer);
        // Set to 500 for every row; the rows that fail on the connection or the certificate never
        // get far enough to read it.
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}", 500);
        TFrmREST rest(trustPeer ? FPeer->Trusted() : QList<QSslCertificate>{});
        TJSONObject body;
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(TNetError, rest.Post(url, body, [&](const QJsonValue&, int) { called = true; }));
        // The handler must not run when Post throws.
        QVERIFY(!called);
        // The semaphore came back: the next post runs.
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TFrmREST again(FPeer->Trusted());
        again.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int) { called = true; });
        QVERIFY(called);
    }

    void postsRunOneAtATime()
    {
        // The first post's handler sleeps; the second request must not reach the
        // server before that handler returned.
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TFrmREST rest(FPeer->Trusted());
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        // Each of the two threads posts on the same client; the handler holds for 150 ms, so
        // overlapping handlers would push `inside` to 2 and `most` would record it.
        auto post = [&] {
            TJSONObject body;
            rest.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int) {
                most = std::max(most.load(), ++inside);
                QThread::msleep(150);
                --inside;
            });
        };
        std::thread a(post);
        std::thread b(post);
        a.join();
        b.join();
        QCOMPARE(most.load(), 1);
        // Both requests still reached the server: the second waited rather than being dropped.
        QCOMPARE(FPeer->Requests().size(), 2);
    }

    // ---- the catalogue check ----

    void builtInAddressIsTheCataloguePathOverHttps()
    {
        // A default-constructed TCatalogueSite holds the built-in address; only its scheme and
        // path are pinned, and the host must merely be non-empty.
        const QUrl url = TCatalogueSite().url;
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), QStringLiteral("/zelvora/getFirmwares/"));
    }

    void checkDownloadsAndRecords()
    {
        // Board 3's digest is listed in upper case, so its comparison must ignore case; the row
        // checks below expect it stored in lower case.
        const QByteArray firmware(300 * 1024, 'F');
        FPeer->SetFile(QStringLiteral("board3.bin"), firmware);
        FPeer->SetFile(QStringLiteral("board5.bin"), "five");
        const QByteArray sha = QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex();
        FPeer->SetCatalogue(Catalogue(
            {Entry(5, 7, FPeer->Url(QStringLiteral("/fw/board5.bin")), Digest("five")),
             Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin")), ",\"fmw_sha256\":\"" + sha.toUpper() + "\"")}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.ShowAndWait());
        // The log is cleared once, when the check starts.
        QCOMPARE(rig.Memo(), (QStringList{QStringLiteral("Firmware 7 disponível"), QStringLiteral("Data 2024-05-07"),
                                          QStringLiteral("Firmware 12 disponível"), QStringLiteral("Data 2024-05-12"),
                                          QStringLiteral("Firmware: 12"), QStringLiteral("Data: 2024-05-12")}));
        QCOMPARE(rig.FileAt(QStringLiteral("board3.bin")), firmware);
        QCOMPARE(rig.FileAt(QStringLiteral("board5.bin")), QByteArray("five"));
        // The digest is kept with the row, in lower case.
        const QString data3 =
            QString::fromUtf8(Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest(firmware)));
        const QString data5 =
            QString::fromUtf8(Entry(5, 7, FPeer->Url(QStringLiteral("/fw/board5.bin")), Digest("five")));
        // Rows follow the catalogue order, model 5 first, since Rows sorts by ID.
        QCOMPARE(rig.Rows(), (QStringList{QStringLiteral("5|7|%1|board5.bin").arg(data5),
                                          QStringLiteral("3|12|%1|board3.bin").arg(data3)}));
        QVERIFY(rig.BtRecord()->isEnabled());
        QVERIFY(!TLoading::Current());
        QVERIFY(rig.messages.FTexts.isEmpty());
        // Only what is in place: no part files left behind.
        QCOMPARE(QDir(rig.Firmwares()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("board3.bin"), QStringLiteral("board5.bin")}));
        const QList<QByteArray> requests = FPeer->Requests();
        // One catalogue post plus one request per file; the third logged request is board3's file,
        // matching the catalogue order, and ends with the client's agent text.
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests.at(2).endsWith("/fw/board3.bin Zelvora Client 1.0"));

        // Again with the same catalogue: the same files and rows.
        const QStringList rows = rig.Rows();
        // Running the same catalogue again must leave rows and bytes exactly as they were.
        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(rig.FileAt(QStringLiteral("board3.bin")), firmware);
    }

    // Two entries for model 3: only one row remains, naming the later entry's b.bin, while a.bin
    // is still downloaded and stays in the folder.
    void laterEntryOfAModelWins()
    {
        FPeer->SetFile(QStringLiteral("a.bin"), "aaa");
        FPeer->SetFile(QStringLiteral("b.bin"), "bbb");
        FPeer->SetCatalogue(Catalogue({Entry(3, 1, FPeer->Url(QStringLiteral("/fw/a.bin")), Digest("aaa")),
                                       Entry(3, 2, FPeer->Url(QStringLiteral("/fw/b.bin")), Digest("bbb"))}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows().size(), 1);
        QVERIFY(rig.Rows().at(0).endsWith(QStringLiteral("|b.bin")));
        QCOMPARE(rig.FileAt(QStringLiteral("a.bin")), QByteArray("aaa"));
        QCOMPARE(rig.Memo().mid(rig.Memo().size() - 2),
                 (QStringList{QStringLiteral("Firmware: 2"), QStringLiteral("Data: 2024-05-02")}));
    }

    // A body is taken only when it is provably whole and within the room in flash;
    // anything else leaves the file and the row as they were.
    void downloadTakenOnlyWhenWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        // The digest listed: of the served bytes when empty, of their first half for "half"
        // (what a cut transfer brings: only its length can tell).
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("message");
        // Well-formed, 64 hexadecimal digits, but the digest of nothing served here.
        const QByteArray wrong = ",\"fmw_sha256\":\"" + QByteArray(64, 'a') + "\"";
        // Rows come in pairs on each side of kFirmwareRoom: exactly the room is taken and one byte
        // more is refused, with a length announced and chunked alike. Without a length the body is
        // refused even when whole, since its end cannot be proven; only a cut chunked body and a
        // reset mid-body also raise the unreachable message.
        QTest::newRow("length announced")
            << QStringLiteral("/fw/board3.bin") << qint64(1000) << QByteArray() << true << false;
        QTest::newRow("length announced, exactly the room in flash")
            << QStringLiteral("/fw/board3.bin") << kFirmwareRoom << QByteArray() << true << false;
        QTest::newRow("length announced, one byte past the room")
            << QStringLiteral("/fw/board3.bin") << kFirmwareRoom + 1 << QByteArray() << false << false;
        QTest::newRow("chunked") << QStringLiteral("/chunked/board3.bin") << qint64(300000) << QByteArray() << true
                                 << false;
        QTest::newRow("chunked, exactly the room in flash")
            << QStringLiteral("/chunked/board3.bin") << kFirmwareRoom << QByteArray() << true << false;
        QTest::newRow("chunked, one byte past the room")
            << QStringLiteral("/chunked/board3.bin") << kFirmwareRoom + 1 << QByteArray() << false << false;
        QTest::newRow("chunked, cut short")
            << QStringLiteral("/chunked-cut/board3.bin") << qint64(256000) << QByteArray("half") << false << true;
        QTest::newRow("no length, cut short")
            << QStringLiteral("/nolength-cut/board3.bin") << qint64(256000) << QByteArray("half") << false << false;
        QTest::newRow("no length, whole")
            << QStringLiteral("/nolength/board3.bin") << qint64(256000) << QByteArray() << false << false;
        QTest::newRow("chunks without end")
            << QStringLiteral("/endless/board3.bin") << qint64(4096) << QByteArray() << false << false;
        QTest::newRow("length announced, reset mid-body")
            << QStringLiteral("/reset/board3.bin") << qint64(400000) << QByteArray() << false << true;
        QTest::newRow("404") << QStringLiteral("/status/404/board3.bin") << qint64(10) << QByteArray() << false
                             << false;
        QTest::newRow("500") << QStringLiteral("/status/500/board3.bin") << qint64(10) << QByteArray() << false
                             << false;
        QTest::newRow("sha-256 differs") << QStringLiteral("/fw/board3.bin") << qint64(1000) << wrong << false << false;
    }
    void downloadTakenOnlyWhenWhole()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(QByteArray, digest);
        QFETCH(bool, taken);
        QFETCH(bool, message);
        const QByteArray served(size, 'N');
        // For "half" and size 256000 the listed digest is that of the first 128000 bytes, so a
        // transfer cut at the midpoint would match it and only its length can give it away.
        const QByteArray listed = digest.isEmpty()               ? Digest(served)
                                  : digest == QByteArray("half") ? Digest(served.left(size / 2))
                                                                 : digest;
        // Version 13 over the seeded row's 12, so taking the body means an update and refusing it
        // means keeping 12.
        const QByteArray entry = Entry(3, 13, FPeer->Url(path), listed);
        FPeer->SetFile(QStringLiteral("board3.bin"), served);
        FPeer->SetCatalogue(Catalogue({entry}));
        TCheckRig rig(*FPeer);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        QFile old(rig.Firmwares(QStringLiteral("board3.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old firmware");
        old.close();
        const QStringList rows = rig.Rows();
        // Taken after the old file is written, so the snapshot holds "old firmware" at board3.bin.
        auto before = Tree(rig.root.path());

        QVERIFY(rig.Check());
        QCOMPARE(rig.messages.FTexts, message ? QStringList{kUnreachable} : QStringList{});
        QVERIFY(!TLoading::Current());
        if (taken) {
            QCOMPARE(rig.Rows(), QStringList{QStringLiteral("3|13|%1|board3.bin").arg(QString::fromUtf8(entry))});
            QCOMPARE(rig.FileAt(QStringLiteral("board3.bin")), served);
            // When taken, only that one file may differ from the snapshot; a leftover staging file
            // or anything written elsewhere fails the comparison.
            before[QStringLiteral("app/w/Firmwares/board3.bin")] = served;
            QCOMPARE(Tree(rig.root.path()), before);
            return;
        }
        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(Tree(rig.root.path()), before);
        // A silent refusal still ends with the seeded version 12 in the closing pair; with a
        // message, the memo is not checked.
        if (!message)
            QCOMPARE(rig.Memo().mid(rig.Memo().size() - 2),
                     (QStringList{QStringLiteral("Firmware: 12"), QStringLiteral("Data: 2024-05-12")}));
    }

    void untrustedNamesAreSkipped_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("../x") << QStringLiteral("../x");
        QTest::newRow("a/../../b") << QStringLiteral("a/../../b");
        QTest::newRow("https with ..") << FPeer->Url(QStringLiteral("/fw/a/../../b"));
        QTest::newRow("shell text") << FPeer->Url(QStringLiteral("/fw/fw;rm -rf"));
        QTest::newRow("empty") << QString();
        QTest::newRow("no name") << FPeer->Url(QStringLiteral("/fw/"));
        QTest::newRow("dot dot") << FPeer->Url(QStringLiteral("/fw/.."));
        QTest::newRow("file address") << QStringLiteral("file:///tmp/board3.bin");
        QTest::newRow("plain http") << QStringLiteral("http://127.0.0.1:%1/fw/board3.bin").arg(FPeer->port);
        QTest::newRow("backslashes") << FPeer->Url(QStringLiteral("/fw/..\\\\..\\\\b.bin"));
        QTest::newRow("hidden name") << FPeer->Url(QStringLiteral("/fw/.board5.bin"));
        // The flashing writes these besides the firmware; blank.bin at three addresses.
        QTest::newRow("blank image") << FPeer->Url(QStringLiteral("/fw/blank.bin"));
        QTest::newRow("boot image in other letters") << FPeer->Url(QStringLiteral("/fw/Boot_v1.7.bin"));
        QTest::newRow("init data image") << FPeer->Url(QStringLiteral("/fw/esp_init_data_default.bin"));
        // One file cannot hold two models' firmware.
        QTest::newRow("model 3's file") << FPeer->Url(QStringLiteral("/fw/board3.bin"));
        QTest::newRow("model 3's file in capitals") << FPeer->Url(QStringLiteral("/fw/BOARD3.BIN"));
        // A name of 254 characters.
        QTest::newRow("name too long for the disk")
            << FPeer->Url(QStringLiteral("/fw/") + QString(250, QLatin1Char('a')) + QStringLiteral(".bin"));
    }
    void untrustedNamesAreSkipped()
    {
        QFETCH(QString, address);
        FPeer->SetFile(QStringLiteral("board3.bin"), "good");
        // Served, so that only the name can keep it out.
        const QString name = address.section(QLatin1Char('/'), -1);
        if (!name.isEmpty() && !name.contains(QLatin1String("..")) && name.size() < 200)
            FPeer->SetFile(name, name.compare(QLatin1String("board3.bin"), Qt::CaseInsensitive) ? "x" : "good");
        // The rejected entry after the good one: its line stays.
        FPeer->SetCatalogue(
            Catalogue({Entry(3, 2, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest("good")),
                       Entry(5, 1, address,
                             Digest(name.compare(QLatin1String("board3.bin"), Qt::CaseInsensitive) ? "x" : "good"))}));
        TCheckRig rig(*FPeer);
        const auto before = Tree(rig.root.path());
        QVERIFY(rig.Check());
        // Two lines for the good entry, the refusal line at index 2, and the closing pair: five in
        // all.
        QCOMPARE(rig.Memo().size(), 5);
        QVERIFY(rig.Memo().at(2).startsWith(QStringLiteral("Firmware ignorado")));
        QCOMPARE(QDir(rig.Firmwares()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("board3.bin")});
        auto after = Tree(rig.root.path());
        // Board3.bin was absent in the fresh rig, so once it is removed the rest of the tree must
        // match the first snapshot exactly.
        after.remove(QStringLiteral("app/w/Firmwares/board3.bin"));
        QCOMPARE(after, before);
        QCOMPARE(rig.Rows().size(), 1);
        QVERIFY(rig.Rows().at(0).startsWith(QStringLiteral("3|2|")));
        // The rejected entry was not even asked for.
        QCOMPARE(FPeer->Requests().size(), 2);
    }

    void catalogueNotRead_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("no appkey") << QByteArray("{\"firmwares\":[]}") << 200;
        QTest::newRow("upper-case appkey") << "{\"appkey\":\"" + kAppKey.toUpper() + "\",\"firmwares\":[]}" << 200;
        // A 404 carrying the right appkey reaches the check's handler, yet the check treats it
        // like a refused key: only the unread line, with no message box.
        QTest::newRow("404") << Catalogue({}) << 404;
    }
    void catalogueNotRead()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        FPeer->SetCatalogue(reply, status);
        TCheckRig rig(*FPeer);
        QVERIFY(rig.Check());
        QCOMPARE(rig.Memo(), QStringList{kCatalogueUnread});
        QVERIFY(rig.messages.FTexts.isEmpty());
        QVERIFY(!TLoading::Current());
    }

    void serverNotReachedShowsTheMessage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("wrong certificate") << FStranger->CatalogueUrl() << true;
        QTest::newRow("nobody listening") << QStringLiteral("https://127.0.0.1:1/zelvora/getFirmwares/") << true;
        // Here the peer answers with the right key but no firmwares member, which the check
        // reports like a server it could not reach.
        QTest::newRow("missing firmwares member") << FPeer->CatalogueUrl() << true;
    }
    void serverNotReachedShowsTheMessage()
    {
        QFETCH(QString, url);
        // Used by every row, though only the last row's URL reaches this peer.
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TCheckRig rig(*FPeer, url);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        const QStringList rows = rig.Rows();
        QVERIFY(rig.ShowAndWait());
        QCOMPARE(rig.messages.FTexts, QStringList{kUnreachable});
        // The overlay had to be gone before the message box came up.
        QVERIFY(!rig.messages.FOverlayUnder);
        QVERIFY(!TLoading::Current());
        QCOMPARE(rig.Rows(), rows);
    }

    // A failure on this computer is told as one, not as the server's.
    void localFileErrorsAreSaid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("says");
        // An empty expectation checks only the common prefix, since every text contains the empty
        // string.
        QTest::newRow("file cannot take its staging name") << "blocked"
                                                           << "";
        QTest::newRow("disk refuses the bytes") << "full"
                                                << "o disco não aceitou todos os dados (pode estar cheio)";
    }
    void localFileErrorsAreSaid()
    {
        QFETCH(QString, how);
        QFETCH(QString, says);
        const QByteArray served(300 * 1024, 'F');
        FPeer->SetFile(QStringLiteral("board3.bin"), served);
        FPeer->SetCatalogue(Catalogue({Entry(3, 13, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest(served))}));
        TCheckRig rig(*FPeer);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        QFile old(rig.Firmwares(QStringLiteral("board3.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old firmware");
        old.close();
        if (how == QLatin1String("blocked")) // a full folder stands where the download would be staged
            QVERIFY(QDir().mkpath(rig.Firmwares(QStringLiteral(".board3.bin.new/x"))));
        const QStringList rows = rig.Rows();
        const auto before = Tree(rig.root.path());

        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // A soft limit of 150 KiB under the served 300 KiB, with the hard limit kept so the old
        // limit can be set back.
        const rlimit small{150 * 1024, limit.rlim_max};
        if (how == QLatin1String("full")) {
            // Past this size a write fails, as on a full disk (and no signal ends the test).
            std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const bool ended = rig.Check();
        // Put back before any QVERIFY can leave the function early and leave the limit in force
        // for later tests.
        setrlimit(RLIMIT_FSIZE, &limit);
        QVERIFY(ended);

        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(Tree(rig.root.path()), before);
        // One message box, starting with the local-write prefix that names the file, and the same
        // text also written to the memo.
        QCOMPARE(rig.messages.FTexts.size(), 1);
        const QString shown = rig.messages.FTexts.first();
        QVERIFY2(shown.startsWith(QStringLiteral("Não foi possível gravar o firmware board3.bin neste computador: ")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(says), qPrintable(shown));
        QVERIFY2(rig.Memo().contains(shown), qPrintable(rig.Memo().join(QLatin1Char('|'))));
        QVERIFY(!rig.messages.FOverlayUnder);
    }

    // One bad entry is logged and skipped; the ones after it still come.
    void wrongEntriesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("says");
        const QString address = FPeer->Url(QStringLiteral("/fw/board5.bin"));
        // Model 5's entry with one member changed (or left out, for an undefined value).
        const auto with = [&](const char* member, const QJsonValue& value) {
            QJsonObject object = QJsonDocument::fromJson(Entry(5, 1, address, Digest("x"))).object();
            if (value.isUndefined())
                object.remove(QLatin1String(member));
            else
                object.insert(QLatin1String(member), value);
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        // The refusal reasons quoted in the memo: the model a positive integer within 32 bits, the
        // version 0 to 2147483647, the file a text of at most 2048 characters, and the digest 64
        // hexadecimal digits.
        const QString model = QStringLiteral("brd_model não é um número inteiro positivo");
        const QString version = QStringLiteral("fmw_version não é um número inteiro de 0 a 2147483647");
        const QString file = QStringLiteral("fmw_file não é um texto");
        const QString digest = QStringLiteral("fmw_sha256 ausente ou inválido");
        const QString object = QStringLiteral("o item não é um objeto");
        QTest::newRow("a number") << QByteArray("7") << object;
        QTest::newRow("null") << QByteArray("null") << object;
        QTest::newRow("an array") << QByteArray("[5, 1]") << object;
        QTest::newRow("model as text") << with("brd_model", QStringLiteral("5")) << model;
        QTest::newRow("model missing") << with("brd_model", QJsonValue::Undefined) << model;
        QTest::newRow("model zero") << with("brd_model", 0) << model;
        QTest::newRow("model negative") << with("brd_model", -5) << model;
        QTest::newRow("model with a fraction") << with("brd_model", 5.5) << model;
        // 4294967299 is past 2^32 (4294967296), and 2147483648 one past the highest version
        // allowed.
        QTest::newRow("model past 32 bits") << with("brd_model", 4294967299.0) << model;
        QTest::newRow("version as text") << with("fmw_version", QStringLiteral("1")) << version;
        QTest::newRow("version missing") << with("fmw_version", QJsonValue::Undefined) << version;
        QTest::newRow("version null") << with("fmw_version", QJsonValue::Null) << version;
        QTest::newRow("version negative") << with("fmw_version", -1) << version;
        QTest::newRow("version past 31 bits") << with("fmw_version", 2147483648.0) << version;
        QTest::newRow("file a number") << with("fmw_file", 12) << file;
        QTest::newRow("file missing") << with("fmw_file", QJsonValue::Undefined) << file;
        QTest::newRow("file address past 2048 characters")
            << with("fmw_file", address + QStringLiteral("?") + QString(2100, QLatin1Char('a')))
            << QStringLiteral("fmw_file passa de 2048 caracteres");
        QTest::newRow("date a number") << with("fmw_date", 20240501) << QStringLiteral("fmw_date não é um texto");
        QTest::newRow("digest missing") << with("fmw_sha256", QJsonValue::Undefined) << digest;
        QTest::newRow("digest short") << with("fmw_sha256", QString(63, QLatin1Char('a'))) << digest;
        QTest::newRow("digest not hexadecimal") << with("fmw_sha256", QString(64, QLatin1Char('g'))) << digest;
        QTest::newRow("digest a number") << with("fmw_sha256", 12) << digest;
    }
    void wrongEntriesAreSkipped()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, says);
        FPeer->SetFile(QStringLiteral("board3.bin"), "three");
        FPeer->SetFile(QStringLiteral("board5.bin"), "x");
        FPeer->SetFile(QStringLiteral("board6.bin"), "six");
        FPeer->SetCatalogue(
            Catalogue({Entry(3, 2, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest("three")), element,
                       Entry(6, 4, FPeer->Url(QStringLiteral("/fw/board6.bin")), Digest("six"))}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.Check());
        const QStringList memo = rig.Memo();
        // Two lines for model 3, one refusal line, two for model 6 and the closing pair: seven in
        // all.
        QCOMPARE(memo.size(), 7);
        QCOMPARE(memo.mid(0, 2),
                 (QStringList{QStringLiteral("Firmware 2 disponível"), QStringLiteral("Data 2024-05-02")}));
        QVERIFY2(memo.at(2).startsWith(QStringLiteral("Firmware ignorado (%1)").arg(says)), qPrintable(memo.at(2)));
        // Even the row whose file address runs past 2100 characters must keep its refusal line
        // under 300.
        QVERIFY2(memo.at(2).size() < 300, qPrintable(memo.at(2)));
        QCOMPARE(memo.mid(3), (QStringList{QStringLiteral("Firmware 4 disponível"), QStringLiteral("Data 2024-05-04"),
                                           QStringLiteral("Firmware: 2"), QStringLiteral("Data: 2024-05-02")}));
        const QStringList rows = rig.Rows();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0).startsWith(QStringLiteral("3|2|")));
        QVERIFY(rows.at(1).startsWith(QStringLiteral("6|4|")));
        // Board5.bin was served but never fetched for the refused entry.
        QCOMPARE(QDir(rig.Firmwares()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("board3.bin"), QStringLiteral("board6.bin")}));
        QVERIFY(rig.messages.FTexts.isEmpty());
    }

    // Texts from the catalogue are cut before they are stored or shown, and stay one line.
    void catalogueTextsAreCut_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("kept");
        QTest::newRow("date of 200 000 characters")
            << QString(200000, QLatin1Char('d'))
            << QString(64, QLatin1Char('d')) + QStringLiteral(" … [cortado: 200000 caracteres]");
        // Each break becomes one space, so "\r" followed by U+2028 leaves two spaces before "x".
        // The long date keeps its first 64 characters and gains a marker with the full length.
        QTest::newRow("date with line breaks") << QStringLiteral("2024-05-01\nGravação concluída!\r\u2028x")
                                               << QStringLiteral("2024-05-01 Gravação concluída!  x");
    }
    void catalogueTextsAreCut()
    {
        QFETCH(QString, date);
        QFETCH(QString, kept);
        FPeer->SetFile(QStringLiteral("board3.bin"), "three");
        QJsonObject entry =
            QJsonDocument::fromJson(Entry(3, 2, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest("three")))
                .object();
        entry.insert(QStringLiteral("fmw_date"), date);
        FPeer->SetCatalogue(Catalogue({QJsonDocument(entry).toJson(QJsonDocument::Compact)}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.Check());
        TZMFirmwares stored;
        // Taking the second to the next-to-last pipe-separated sections returns all of Data even
        // if it holds a '|' itself.
        QVERIFY(stored.FromJson(rig.Rows().at(0).section(QLatin1Char('|'), 2, -2)));
        QCOMPARE(stored.fmw_date(), kept);
        QCOMPARE(rig.Memo(), (QStringList{QStringLiteral("Firmware 2 disponível"), QStringLiteral("Data ") + kept,
                                          QStringLiteral("Firmware: 2"), QStringLiteral("Data: ") + kept}));
    }

    // The reply is read up to a limit: a list of firmwares is small, and a reply
    // without end would fill the memory.
    void catalogueReplyIsCapped_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("length announced, exactly the limit") << "" << kMaxReplyBytes << true;
        QTest::newRow("length announced, one byte past") << "" << kMaxReplyBytes + 1 << false;
        QTest::newRow("chunked, exactly the limit") << "chunked" << kMaxReplyBytes << true;
        QTest::newRow("chunked, one byte past") << "chunked" << kMaxReplyBytes + 1 << false;
        QTest::newRow("chunks without end") << "endless" << qint64(0) << false;
    }
    void catalogueReplyIsCapped()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QByteArray reply = "{\"appkey\":\"" + kAppKey + "\"";
        // Pads with spaces so the whole reply is exactly `size` bytes: prefix, spaces, then '}'.
        // For "endless" the size is 0, the padding clamps to zero, and the length comes from how
        // it is served.
        reply += QByteArray(qMax<qint64>(0, size - reply.size() - 1), ' ') + '}';
        FPeer->SetCatalogue(reply);
        FPeer->Write(QStringLiteral("catalogue.mode"), mode.toLatin1());
        // Clears the serving mode even when a QCOMPARE leaves the function early, so later tests
        // get plain replies.
        const auto normal = qScopeGuard([this] { FPeer->Write(QStringLiteral("catalogue.mode"), {}); });
        TFrmREST rest(FPeer->Trusted());
        TJSONObject body;
        int code = 0;
        QString failure;
        try {
            rest.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int status) { code = status; });
        } catch (const TNetError& e) {
            failure = e.Message();
        }
        // A refused reply throws before the handler runs, so `code` stays 0 and the failure names
        // 1048576 bytes.
        QCOMPARE(code, read ? 200 : 0);
        QCOMPARE(failure, read ? QString() : QStringLiteral("a resposta do servidor passa de 1048576 bytes"));
    }

    void endlessCatalogueEndsTheCheck()
    {
        FPeer->SetCatalogue(Catalogue({}));
        FPeer->Write(QStringLiteral("catalogue.mode"), "endless");
        const auto normal = qScopeGuard([this] { FPeer->Write(QStringLiteral("catalogue.mode"), {}); });
        TCheckRig rig(*FPeer);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        const QStringList rows = rig.Rows();
        // The check must end within Wait's 20 s despite a reply that never ends, with the size
        // cause in the memo and the seeded row untouched.
        QVERIFY(rig.Check());
        QCOMPARE(rig.messages.FTexts, QStringList{kUnreachable});
        QCOMPARE(rig.Memo(),
                 QStringList{kUnreachable + QStringLiteral(": a resposta do servidor passa de 1048576 bytes")});
        QCOMPARE(rig.Rows(), rows);
    }

    // Killed between any two steps of putting a new file in place, the next start
    // finds every row naming a file with exactly that version's bytes, and no
    // leftover of the download.
    void killedSwapIsRecovered_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("replacing"); // an older version is in place, or none yet
        QTest::addColumn<int>("version"); // what the row says afterwards; 0: no row
        for (const bool replacing : {true, false}) {
            const int before = replacing ? 1 : 0;
            const char* what = replacing ? "replacing" : "first download";
            QTest::addRow("%s, killed after the fetch", what) << "fetched" << replacing << before;
            QTest::addRow("%s, killed after staging", what) << "staged" << replacing << before;
            // A kill after the row's commit expects version 2 although the file may not be placed
            // yet, so the next start has to finish putting those bytes in place.
            QTest::addRow("%s, killed after the row's commit", what) << "committed" << replacing << 2;
            QTest::addRow("%s, killed after placing", what) << "placed" << replacing << 2;
        }
    }
    void killedSwapIsRecovered()
    {
        QFETCH(QString, step);
        QFETCH(bool, replacing);
        QFETCH(int, version);
        // Indexed by version; index 0 is never read because version 0 returns before any bytes are
        // compared. The two images also differ in length.
        const QByteArray bytes[3] = {{}, QByteArray(200 * 1024, '1'), QByteArray(210 * 1024, '2')};
        const QString address = FPeer->Url(QStringLiteral("/fw/board3.bin"));
        QTemporaryDir work;
        // The first rig installs version 1 in the shared folder and is destroyed at the end of
        // this block, before the child opens the same folder.
        if (replacing) {
            FPeer->SetFile(QStringLiteral("board3.bin"), bytes[1]);
            FPeer->SetCatalogue(Catalogue({Entry(3, 1, address, Digest(bytes[1]))}));
            TCheckRig first(*FPeer, {}, {}, work.path());
            QVERIFY(first.Check());
            QCOMPARE(first.FileAt(QStringLiteral("board3.bin")), bytes[1]);
        }
        FPeer->SetFile(QStringLiteral("board3.bin"), bytes[2]);
        FPeer->SetCatalogue(Catalogue({Entry(3, 2, address, Digest(bytes[2]))}));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(CATALOGUE_SWAP_CHILD), {work.path(), FPeer->CatalogueUrl(), FPeer->cert, step});
        QByteArray said;
        QDeadlineTimer deadline(20000);
        // Reads the child's output until it announces the requested step, waiting up to 1 s at a
        // time within 20 s; a wait that times out ends the loop early and the check below reports
        // what was said.
        while (!said.contains("step " + step.toLatin1()) && !deadline.hasExpired() && child.waitForReadyRead(1000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("step " + step.toLatin1()), said.constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        // The next start: the firmware window comes up on the same folder.
        TCheckRig next(*FPeer, {}, {}, work.path());
        QCOMPARE(next.Hidden(), QStringList());
        const QStringList rows = next.Rows();
        if (version == 0) {
            QCOMPARE(rows, QStringList());
            return;
        }
        QCOMPARE(rows.size(), 1);
        TZMFirmwares stored;
        QVERIFY(stored.FromJson(rows.at(0).section(QLatin1Char('|'), 2, -2)));
        QCOMPARE(stored.fmw_version(), version);
        QCOMPARE(rows.at(0).section(QLatin1Char('|'), -1), QStringLiteral("board3.bin"));
        QCOMPARE(next.FileAt(QStringLiteral("board3.bin")), bytes[version]);
        // An empty text means the stored file passes the check against its row.
        QCOMPARE(TFirmwareCatalogue::StoredFileProblem(next.Firmwares(QStringLiteral("board3.bin")),
                                                       QStringLiteral("board3.bin"), stored),
                 QString());
    }

    void downloadProgressNamesTheFile()
    {
        FPeer->SetFile(QStringLiteral("board3.bin"), QByteArray(480 * 1024, 'P'));
        FPeer->SetCatalogue(Catalogue(
            {Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin")), Digest(QByteArray(480 * 1024, 'P')))}));
        QTemporaryDir work;
        TDMdatabase data(work.path());
        data.FormCreate();
        TFrmREST rest(FPeer->Trusted());
        TNetHTTPSettings settings;
        settings.trusted = FPeer->Trusted();
        TNetHTTP http(settings);
        QStringList texts;
        TCatalogueView view;
        view.UpdateMemo = [](const QString&) {};
        view.ClearMemo = [] {};
        view.ShowMessageFmw = [](const QString&) {};
        view.SetRecordEnabled = [](bool) {};
        view.Progress = [&](const QString& text) { texts << text; };
        // Built without a window: every view hook is a no-op except Progress, which collects the
        // texts.
        TFirmwareCatalogue check(&data, rest, http, {QUrl(FPeer->CatalogueUrl()), FPeer->Trusted()}, view);
        // Run happens on a separate thread and is joined before any text is checked.
        std::thread worker([&] { check.Run(); });
        worker.join();
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.last(), QStringLiteral("Baixando board3.bin: 100%"));
        // Every progress text is either the plain downloading form with dots or the same with a
        // percentage of one to three digits.
        static const QRegularExpression form(QStringLiteral("^Baixando board3\\.bin( \\.\\.\\.|: \\d{1,3}%)$"));
        for (const QString& text : texts)
            QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    }

    void nothingAskedWithoutInternet()
    {
        TCheckRig rig(*FPeer);
        rig.internet = false; // also what the kit's network answers
        rig.window->show();
        // Both the show and the button end their checks with no overlay left behind.
        QTRY_VERIFY(!rig.window->CheckRunning());
        QVERIFY(!TLoading::Current());
        rig.window->BtCheckUpdateClick();
        QTRY_VERIFY(!rig.window->CheckRunning());
        QVERIFY(!TLoading::Current());
        // Gives a late request time to reach the peer before the log is counted.
        QTest::qWait(100);
        QVERIFY(FPeer->Requests().isEmpty());
        QVERIFY(!rig.internetAskedOnUiThread);
    }

    void emptyStoredEntryDisablesWriting()
    {
        FPeer->SetCatalogue(Catalogue({}));
        TCheckRig rig(*FPeer);
        {
            std::unique_ptr<TFDQuery> q(rig.data->getFDQuery());
            // A row with only its model set, and no Data or filepath.
            InsertRecord(*q, QStringLiteral("TabFirmwares"), QStringLiteral("Model"), QStringLiteral("3"), false);
            q->Close();
        }
        QVERIFY(rig.Check());
        QCOMPARE(rig.Memo(), QStringList{kNoFirmware});
        // With an empty catalogue the stored empty row leaves the memo with only the no-firmware
        // line and the record button disabled.
        QVERIFY(!rig.BtRecord()->isEnabled());
    }

    void closingCancelsAndWaits()
    {
        FPeer->SetCatalogue(Catalogue({}));
        // The slow path keeps the catalogue post pending, so the check is still running when the
        // window is closed.
        TCheckRig rig(*FPeer, FPeer->Url(QStringLiteral("/slow/zelvora/getFirmwares/")));
        rig.window->show();
        // Showing the window has already started the check by the time show returns.
        QVERIFY(rig.window->CheckRunning());
        QTRY_VERIFY(!FPeer->Requests().isEmpty());
        QElapsedTimer clock;
        clock.start();
        rig.window->close();
        // Closing must cancel the pending post and wait for the check, returning within 5 s with
        // no message box and no overlay.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!rig.window->CheckRunning());
        QVERIFY(!TLoading::Current());
        QVERIFY(rig.messages.FTexts.isEmpty());
    }

    void destroyingTheWindowEndsTheCheck()
    {
        FPeer->SetCatalogue(Catalogue({}));
        TCheckRig rig(*FPeer, FPeer->Url(QStringLiteral("/slow/zelvora/getFirmwares/")));
        rig.window->show();
        QTRY_VERIFY(!FPeer->Requests().isEmpty());
        QElapsedTimer clock;
        clock.start();
        // Destroying the window mid-check must end it within 5 s just like closing.
        rig.window.reset();
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!TLoading::Current());
        QVERIFY(rig.messages.FTexts.isEmpty());
    }

    void oneCheckAtATime()
    {
        FPeer->SetCatalogue(Catalogue({}));
        TCheckRig rig(*FPeer, FPeer->Url(QStringLiteral("/slow/zelvora/getFirmwares/")));
        rig.window->show();
        QTRY_VERIFY(!FPeer->Requests().isEmpty());
        // Clicks while a check runs must not start a second post: the log keeps one request after
        // 200 ms.
        rig.window->BtCheckUpdateClick();
        rig.window->BtCheckUpdateClick();
        QTest::qWait(200);
        QCOMPARE(FPeer->Requests().size(), 1);
        // Ends the pending slow check before the rig is destroyed.
        rig.window->StopCheck();
    }

    // ---- the busy overlay ----

    void overlayHideWithoutShow()
    {
        QWidget window;
        THandOver ui(&window);
        // Hiding twice with nothing shown must leave no current overlay.
        TLoading::Hide(ui);
        TLoading::Hide(ui);
        QVERIFY(!TLoading::Current());
    }

    void overlayFromWorkerCoversAndLeaves()
    {
        QWidget window;
        window.resize(404, 544);
        auto* button = new QPushButton(QStringLiteral("Gravar"), &window);
        button->setGeometry(10, 10, 120, 30);
        button->setFocus();
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        THandOver ui(&window);

        std::atomic<bool> shown{false};
        // Show is called from a worker thread; QTRY_VERIFY keeps the event loop turning until Show
        // has returned there.
        std::thread worker([&] {
            TLoading::Show(ui, &window, QStringLiteral("Verificando atualizações. Aguarde ..."));
            shown = true;
        });
        QTRY_VERIFY(shown.load());
        worker.join();
        QWidget* cover = TLoading::Current();
        QVERIFY(cover);
        auto* label = cover->findChild<QLabel*>(QStringLiteral("LoadingLabel"));
        // The label is the window's width less 100 (304 for 404) and centred horizontally on the
        // window.
        QCOMPARE(label->width(), window.width() - 100);
        QCOMPARE(label->mapTo(&window, label->rect().center()).x(), window.rect().center().x());
        QCOMPARE(label->text(), QStringLiteral("Verificando atualizações. Aguarde ..."));

        // Mouse, space, and a tab followed by space must all stay under the cover, so clicks
        // remains 0.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(&window, Qt::Key_Tab);
        // Falls back to the window when no widget holds focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Space);
        QCOMPARE(clicks, 0);

        // It follows the window.
        window.resize(600, 500);
        // After a resize the cover fills the window, and the label follows at 600 less 100, i.e.
        // 500.
        QCOMPARE(cover->geometry(), window.rect());
        QCOMPARE(label->width(), 500);

        // A second show replaces the first instead of leaving it on screen.
        QPointer<QWidget> first = cover;
        TLoading::Show(ui, &window, QStringLiteral("Outra"));
        QVERIFY(!first);
        QCOMPARE(window.findChildren<QLabel*>(QStringLiteral("LoadingLabel")).size(), 1);

        // Hiding from another thread; the event loop must run for it to take effect.
        std::thread hider([&] { TLoading::Hide(ui); });
        QTRY_VERIFY(!TLoading::Current());
        hider.join();
        QVERIFY(window.findChildren<QLabel*>(QStringLiteral("LoadingLabel")).isEmpty());
        // Focus returns to the button, and it answers clicks again once the cover is gone.
        QCOMPARE(window.focusWidget(), button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void overlayFades()
    {
        QWidget window;
        window.resize(300, 300);
        window.show();
        THandOver ui(&window);
        TLoading::Show(ui, &window, QStringLiteral("x"));
        QWidget* cover = TLoading::Current();
        // The dim property starts at 0.0 and must reach 0.7 within QTRY_COMPARE's timeout.
        QCOMPARE(cover->property("dim").toReal(), 0.0);
        QTRY_COMPARE(cover->property("dim").toReal(), 0.7);
        TLoading::Hide(ui);
    }
};

// Builds a QApplication and runs every private slot of TstCatalogue, the data functions included.
QTEST_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
