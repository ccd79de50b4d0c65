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
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <thread>

namespace {
const QByteArray kAppKey = kRestAppKey;
const QString kUnreachable = QStringLiteral("Erro ao comunicar com o servidor");

QByteArray Catalogue(const QList<QByteArray>& entries)
{
    return "{\"appkey\":\"" + kAppKey + "\",\"firmwares\":[" + entries.join(',') + "]}";
}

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

// Every file under `dir`, with its content.
QMap<QString, QByteArray> Tree(const QString& dir)
{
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
    void ShowMessage(const QString& text) override
    {
        FOverlayUnder = FOverlayUnder || TLoading::Current();
        TMessageRecorder::ShowMessage(text);
    }
    bool FOverlayUnder = false;
};

struct TCheckRig {
    THttpsPeer& peer;
    QTemporaryDir root; // the working directory two levels down: a climb out of it lands here
    QString work = root.path() + QStringLiteral("/app/w");
    TCheckMessages messages;
    std::unique_ptr<TDMdatabase> data;
    QWidget main;
    std::unique_ptr<TFrmFirmware> window;
    bool internet = true;

    explicit TCheckRig(THttpsPeer& server, const QString& catalogueUrl = {}, QList<QSslCertificate> trusted = {})
        : peer(server)
    {
        QDir().mkpath(work);
        data = std::make_unique<TDMdatabase>(work);
        data->FormCreate();
        TFirmwareDeps deps;
        deps.data = data.get();
        deps.workDir = work;
        deps.messages = &messages;
        deps.ports = [] { return QList<TCommPortEntry>{}; };
        deps.hasInternet = [this] { return internet; };
        deps.catalogue.url = QUrl(catalogueUrl.isEmpty() ? peer.CatalogueUrl() : catalogueUrl);
        deps.catalogue.trusted = trusted.isEmpty() ? peer.Trusted() : trusted;
        main.resize(358, 600);
        main.show();
        window = std::make_unique<TFrmFirmware>(std::move(deps), &main);
    }
    ~TCheckRig() { window.reset(); }

    // Shows the window, which starts a check, and waits for the check to end.
    bool ShowAndWait()
    {
        window->show();
        return Wait();
    }
    bool Check()
    {
        window->CheckUpdates();
        return Wait();
    }
    bool Wait()
    {
        QElapsedTimer clock;
        clock.start();
        while (window->CheckRunning() && clock.elapsed() < 20000)
            QTest::qWait(10);
        QCoreApplication::processEvents();
        return !window->CheckRunning();
    }
    QString Firmwares(const QString& name = {}) const { return data->FWorkDirFirmwares + QStringLiteral("/") + name; }
    QByteArray FileAt(const QString& name) const
    {
        QFile file(Firmwares(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // "Model|Version|Data|filepath" of every row, in key order.
    QStringList Rows() const
    {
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
    void SeedRow(int model, int version, const QString& file)
    {
        std::unique_ptr<TFDQuery> q(data->getFDQuery());
        InsertRecord(*q, QStringLiteral("TabFirmwares"), QStringLiteral("Model"), QString::number(model), false);
        TZMFirmwares entry;
        entry.FromJson(QString::fromUtf8(Entry(model, version, QStringLiteral("https://old/fw/") + file)));
        q->SetFieldByName(QStringLiteral("Version"), version);
        q->SetFieldByName(QStringLiteral("Data"), entry.ToJson());
        q->SetFieldByName(QStringLiteral("filepath"), file);
        q->Post();
        q->Close();
    }
    QStringList Memo() const { return window->MemoLines(); }
    QPushButton* BtRecord() const { return window->findChild<QPushButton*>(QStringLiteral("BtRecord")); }
};
} // namespace

class TstCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<THttpsPeer> FPeer;
    std::unique_ptr<THttpsPeer> FStranger; // a certificate nobody here trusts

private slots:
    void initTestCase()
    {
        FPeer = std::make_unique<THttpsPeer>();
        FStranger = std::make_unique<THttpsPeer>(QStringLiteral("stranger"));
        QVERIFY(FPeer->Ok());
        QVERIFY(FStranger->Ok());
    }
    void init()
    {
        FPeer->Write(QStringLiteral("requests.log"), {});
        FPeer->Write(QStringLiteral("posts.log"), {});
    }

    // ---- the REST client ----

    void postBodyKeepsOrderAndGainsTheKey()
    {
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TFrmREST rest(FPeer->Trusted());
        TJSONObject body;
        body.AddPair(QStringLiteral("filters"), QStringLiteral("3"));
        int code = 0;
        rest.Post(FPeer->CatalogueUrl(), body, [&](const QJsonValue&, int status) { code = status; });
        QCOMPARE(code, 200);
        QCOMPARE(FPeer->Read(QStringLiteral("posts.log")).trimmed(),
                 QByteArray("{\"filters\":\"3\",\"apikey\":\"a1b2c3d4-e5f6-4a7b-9c8d-0e1f2a3b4c5d\"}"));
        QCOMPARE(body.Count(), 2);
        QCOMPARE(body.Pairs().at(1).first, QStringLiteral("apikey"));
    }

    void replyReachesHandlerOnlyWithTheAppKey_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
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
        QTest::newRow("status 500") << FPeer->CatalogueUrl() << true;
        QTest::newRow("nobody listening") << QStringLiteral("https://127.0.0.1:1/zelvora/getFirmwares/") << true;
        QTest::newRow("certificate of another") << FStranger->CatalogueUrl() << true;
        QTest::newRow("test authority not trusted") << FPeer->CatalogueUrl() << false;
    }
    void failuresAreRaised()
    {
        QFETCH(QString, url);
        QFETCH(bool, trustPeer);
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}", 500);
        TFrmREST rest(trustPeer ? FPeer->Trusted() : QList<QSslCertificate>{});
        TJSONObject body;
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(TNetError, rest.Post(url, body, [&](const QJsonValue&, int) { called = true; }));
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
        QCOMPARE(FPeer->Requests().size(), 2);
    }

    // ---- the catalogue check ----

    void builtInAddressIsTheCataloguePathOverHttps()
    {
        const QUrl url = TCatalogueSite().url;
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), QStringLiteral("/zelvora/getFirmwares/"));
    }

    void checkDownloadsAndRecords()
    {
        const QByteArray firmware(300 * 1024, 'F');
        FPeer->SetFile(QStringLiteral("board3.bin"), firmware);
        FPeer->SetFile(QStringLiteral("board5.bin"), "five");
        const QByteArray sha = QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex();
        FPeer->SetCatalogue(Catalogue(
            {Entry(5, 7, FPeer->Url(QStringLiteral("/fw/board5.bin"))),
             Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin")), ",\"fmw_sha256\":\"" + sha.toUpper() + "\"")}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.ShowAndWait());
        QCOMPARE(rig.Memo(), (QStringList{QStringLiteral("Firmware 12 disponível"), QStringLiteral("Data 2024-05-12"),
                                          QStringLiteral("Firmware: 12"), QStringLiteral("Data: 2024-05-12")}));
        QCOMPARE(rig.FileAt(QStringLiteral("board3.bin")), firmware);
        QCOMPARE(rig.FileAt(QStringLiteral("board5.bin")), QByteArray("five"));
        const QString data3 = QString::fromUtf8(Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin"))));
        QCOMPARE(rig.Rows(),
                 (QStringList{QStringLiteral("5|7|%1|board5.bin")
                                  .arg(QString::fromUtf8(Entry(5, 7, FPeer->Url(QStringLiteral("/fw/board5.bin"))))),
                              QStringLiteral("3|12|%1|board3.bin").arg(data3)}));
        QVERIFY(rig.BtRecord()->isEnabled());
        QVERIFY(!TLoading::Current());
        QVERIFY(rig.messages.FTexts.isEmpty());
        // Only what is in place: no part files left behind.
        QCOMPARE(QDir(rig.Firmwares()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("board3.bin"), QStringLiteral("board5.bin")}));
        const QList<QByteArray> requests = FPeer->Requests();
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests.at(2).endsWith("/fw/board3.bin Zelvora Client 1.0"));

        // Again with the same catalogue: the same files and rows.
        const QStringList rows = rig.Rows();
        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(rig.FileAt(QStringLiteral("board3.bin")), firmware);
    }

    void laterEntryOfAModelWins()
    {
        FPeer->SetFile(QStringLiteral("a.bin"), "aaa");
        FPeer->SetFile(QStringLiteral("b.bin"), "bbb");
        FPeer->SetCatalogue(Catalogue({Entry(3, 1, FPeer->Url(QStringLiteral("/fw/a.bin"))),
                                       Entry(3, 2, FPeer->Url(QStringLiteral("/fw/b.bin")))}));
        TCheckRig rig(*FPeer);
        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows().size(), 1);
        QVERIFY(rig.Rows().at(0).endsWith(QStringLiteral("|b.bin")));
        QCOMPARE(rig.FileAt(QStringLiteral("a.bin")), QByteArray("aaa"));
        QCOMPARE(rig.Memo().mid(2), (QStringList{QStringLiteral("Firmware: 2"), QStringLiteral("Data: 2024-05-02")}));
    }

    void failedDownloadLeavesFileAndRow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("message");
        QTest::newRow("404") << QStringLiteral("/status/404/board3.bin") << QByteArray() << qint64(10) << false;
        QTest::newRow("500") << QStringLiteral("/status/500/board3.bin") << QByteArray() << qint64(10) << false;
        QTest::newRow("reset mid-body") << QStringLiteral("/reset/board3.bin") << QByteArray() << qint64(400000)
                                        << true;
        QTest::newRow("larger than the room in flash")
            << QStringLiteral("/fw/board3.bin") << QByteArray() << kFirmwareRoom + 1 << false;
        QTest::newRow("sha-256 differs") << QStringLiteral("/fw/board3.bin")
                                         << QByteArray(",\"fmw_sha256\":\"" + QByteArray(64, 'a') + "\"")
                                         << qint64(1000) << false;
    }
    void failedDownloadLeavesFileAndRow()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, extra);
        QFETCH(qint64, size);
        QFETCH(bool, message);
        FPeer->SetFile(QStringLiteral("board3.bin"), QByteArray(size, 'N'));
        FPeer->SetCatalogue(Catalogue({Entry(3, 13, FPeer->Url(path), extra)}));
        TCheckRig rig(*FPeer);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        QFile old(rig.Firmwares(QStringLiteral("board3.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old firmware");
        old.close();
        const QStringList rows = rig.Rows();
        const auto before = Tree(rig.root.path());

        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(Tree(rig.root.path()), before);
        QCOMPARE(rig.messages.FTexts, message ? QStringList{kUnreachable} : QStringList{});
        QVERIFY(!TLoading::Current());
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
    }
    void untrustedNamesAreSkipped()
    {
        QFETCH(QString, address);
        FPeer->SetFile(QStringLiteral("board3.bin"), "good");
        // The rejected entry after the good one: a download clears the log.
        FPeer->SetCatalogue(
            Catalogue({Entry(3, 2, FPeer->Url(QStringLiteral("/fw/board3.bin"))), Entry(5, 1, address)}));
        TCheckRig rig(*FPeer);
        const auto before = Tree(rig.root.path());
        QVERIFY(rig.Check());
        QCOMPARE(rig.Memo().size(), 5);
        QVERIFY(rig.Memo().at(2).startsWith(QStringLiteral("Firmware ignorado")));
        QCOMPARE(QDir(rig.Firmwares()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("board3.bin")});
        auto after = Tree(rig.root.path());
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
        QTest::newRow("missing firmwares member") << FPeer->CatalogueUrl() << true;
    }
    void serverNotReachedShowsTheMessage()
    {
        QFETCH(QString, url);
        FPeer->SetCatalogue("{\"appkey\":\"" + kAppKey + "\"}");
        TCheckRig rig(*FPeer, url);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        const QStringList rows = rig.Rows();
        QVERIFY(rig.ShowAndWait());
        QCOMPARE(rig.messages.FTexts, QStringList{kUnreachable});
        QVERIFY(!rig.messages.FOverlayUnder);
        QVERIFY(!TLoading::Current());
        QCOMPARE(rig.Rows(), rows);
    }

    void fileThatCannotBePlacedLeavesTheRow()
    {
        FPeer->SetFile(QStringLiteral("board3.bin"), "new firmware");
        FPeer->SetCatalogue(Catalogue({Entry(3, 13, FPeer->Url(QStringLiteral("/fw/board3.bin")))}));
        TCheckRig rig(*FPeer);
        rig.SeedRow(3, 12, QStringLiteral("board3.bin"));
        QFile old(rig.Firmwares(QStringLiteral("board3.bin")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old firmware");
        old.close();
        // The old file cannot be moved aside: a full folder stands where it would go.
        QVERIFY(QDir().mkpath(rig.Firmwares(QStringLiteral(".board3.bin.old/x"))));
        const QStringList rows = rig.Rows();
        const auto before = Tree(rig.root.path());
        QVERIFY(rig.Check());
        QCOMPARE(rig.Rows(), rows);
        QCOMPARE(Tree(rig.root.path()), before);
        QCOMPARE(rig.messages.FTexts, QStringList{kUnreachable});
    }

    void downloadProgressNamesTheFile()
    {
        FPeer->SetFile(QStringLiteral("board3.bin"), QByteArray(480 * 1024, 'P'));
        FPeer->SetCatalogue(Catalogue({Entry(3, 12, FPeer->Url(QStringLiteral("/fw/board3.bin")))}));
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
        TFirmwareCatalogue check(&data, rest, http, {QUrl(FPeer->CatalogueUrl()), FPeer->Trusted()}, view);
        std::thread worker([&] { check.Run(); });
        worker.join();
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.last(), QStringLiteral("Baixando board3.bin: 100%"));
        static const QRegularExpression form(QStringLiteral("^Baixando board3\\.bin( \\.\\.\\.|: \\d{1,3}%)$"));
        for (const QString& text : texts)
            QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    }

    void nothingAskedWithoutInternet()
    {
        TCheckRig rig(*FPeer);
        rig.internet = false; // also what the kit's network answers
        rig.window->show();
        QCoreApplication::processEvents();
        QVERIFY(!rig.window->CheckRunning());
        QVERIFY(!TLoading::Current());
        rig.window->BtCheckUpdateClick();
        QTest::qWait(100);
        QVERIFY(FPeer->Requests().isEmpty());
    }

    void emptyStoredEntryDisablesWriting()
    {
        FPeer->SetCatalogue(Catalogue({}));
        TCheckRig rig(*FPeer);
        {
            std::unique_ptr<TFDQuery> q(rig.data->getFDQuery());
            InsertRecord(*q, QStringLiteral("TabFirmwares"), QStringLiteral("Model"), QStringLiteral("3"), false);
            q->Close();
        }
        QVERIFY(rig.Check());
        QCOMPARE(rig.Memo(), QStringList{kNoFirmware});
        QVERIFY(!rig.BtRecord()->isEnabled());
    }

    void closingCancelsAndWaits()
    {
        FPeer->SetCatalogue(Catalogue({}));
        TCheckRig rig(*FPeer, FPeer->Url(QStringLiteral("/slow/zelvora/getFirmwares/")));
        rig.window->show();
        QVERIFY(rig.window->CheckRunning());
        QTRY_VERIFY(!FPeer->Requests().isEmpty());
        QElapsedTimer clock;
        clock.start();
        rig.window->close();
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
        rig.window->BtCheckUpdateClick();
        rig.window->BtCheckUpdateClick();
        QTest::qWait(200);
        QCOMPARE(FPeer->Requests().size(), 1);
        rig.window->StopCheck();
    }

    // ---- the busy overlay ----

    void overlayHideWithoutShow()
    {
        QWidget window;
        THandOver ui(&window);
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
        std::thread worker([&] {
            TLoading::Show(ui, &window, QStringLiteral("Verificando atualizações. Aguarde ..."));
            shown = true;
        });
        QTRY_VERIFY(shown.load());
        worker.join();
        QWidget* cover = TLoading::Current();
        QVERIFY(cover);
        auto* label = cover->findChild<QLabel*>(QStringLiteral("LoadingLabel"));
        QCOMPARE(label->width(), window.width() - 100);
        QCOMPARE(label->mapTo(&window, label->rect().center()).x(), window.rect().center().x());
        QCOMPARE(label->text(), QStringLiteral("Verificando atualizações. Aguarde ..."));

        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(&window, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Space);
        QCOMPARE(clicks, 0);

        // It follows the window.
        window.resize(600, 500);
        QCOMPARE(cover->geometry(), window.rect());
        QCOMPARE(label->width(), 500);

        // A second show replaces the first instead of leaving it on screen.
        QPointer<QWidget> first = cover;
        TLoading::Show(ui, &window, QStringLiteral("Outra"));
        QVERIFY(!first);
        QCOMPARE(window.findChildren<QLabel*>(QStringLiteral("LoadingLabel")).size(), 1);

        std::thread hider([&] { TLoading::Hide(ui); });
        QTRY_VERIFY(!TLoading::Current());
        hider.join();
        QVERIFY(window.findChildren<QLabel*>(QStringLiteral("LoadingLabel")).isEmpty());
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
        QCOMPARE(cover->property("dim").toReal(), 0.0);
        QTRY_COMPARE(cover->property("dim").toReal(), 0.7);
        TLoading::Hide(ui);
    }
};

QTEST_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
