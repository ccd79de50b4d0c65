// Start-up, link state, application events and closing of the main window.
#include "app/singleinstance.h"
#include "base/appversion.h"
#include "fakelab.h"
#include "permissions.h"
#include "windowrig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What the process writes to standard error while this lives.
class TStderrCapture {
public:
    // Buffered stderr output is flushed first so earlier text does not land in the file. fd 2 is
    // then saved with dup and pointed at the temporary file. Until Restore runs, everything
    // written to fd 2, including Qt's own warnings, goes to the file.
    TStderrCapture()
    {
        FFile.open();
        std::fflush(stderr);
        FSaved = ::dup(2);
        ::dup2(FFile.handle(), 2);
    }
    ~TStderrCapture() { Restore(); }
    // Restore runs before reading, so pending output is flushed into the file and later output
    // goes back to the real stream. An empty string comes back if the file cannot be opened.
    QString Text()
    {
        Restore();
        QFile file(FFile.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // Restore can be called more than once: Text and the destructor both call it, and FSaved set
    // to -1 makes the second call do nothing.
    void Restore()
    {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        FSaved = -1;
    }
    QTemporaryFile FFile;
    // Holds a duplicate of the original stderr descriptor while capture is on, and -1 otherwise.
    int FSaved = -1;
};

// Uses a separately named connection so the application's default connection is never touched. A
// failed QVERIFY returns from RunSql only.
void RunSql(const QString& dbPath, const QStringList& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(dbPath);
        QVERIFY(db.open());
        for (const QString& statement : statements)
            QVERIFY(QSqlQuery(db).exec(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
}

} // namespace

class TstLifecycle : public QObject {
    Q_OBJECT

private slots:
    void firstShow_data();
    void firstShow();
    void networkChangeFromAnotherThread();
    void losingActivationWhileDriving();
    void deactivationOnTheMenuStopsTheCar();
    void labsRunOnThroughDeactivation_data();
    void labsRunOnThroughDeactivation();
    void activationKeepsTheActivityWhole();
    void activationAsksTheNetworkOnlyAfterADeactivation();
    void busyPortIsToldOnce();
    void startupMessagesComeOverTheWindow_data();
    void startupMessagesComeOverTheWindow();
    void closingSendsPendingAndJoins();
    void firstShowOpensTheStore();
    void firstShowFinishesAnInterruptedFirmwareCheck();
    void storeFailureIsToldAndCarsStillWork();
    void commandLineOnlyPrints_data();
    void commandLineOnlyPrints();
    void oneCopyPerDataFolder_data();
    void oneCopyPerDataFolder();
};

void TstLifecycle::firstShow_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("status");
    // Only the kit network without a platform error should give Conectado. A home network, no
    // network or a failing platform all give Desconectado.
    QTest::newRow("kit network") << kKitNetwork << false << QStringLiteral("Conectado");
    QTest::newRow("home network") << QStringLiteral("CasaWiFi") << false << QStringLiteral("Desconectado");
    QTest::newRow("no network") << QString() << false << QStringLiteral("Desconectado");
    QTest::newRow("platform error") << kKitNetwork << true << QStringLiteral("Desconectado");
}

void TstLifecycle::firstShow()
{
    QFETCH(QString, ssid);
    QFETCH(bool, failing);
    QFETCH(QString, status);
    TWindowRig rig(ssid);
    // Makes the platform fail, then reports a connectivity change so the window checks the link
    // again under the failure before the labels are read.
    if (failing) {
        rig.network->SetFailing(true);
        rig.window->ConnectivityChanged(false);
        QVERIFY(rig.WaitLinkChecked());
    }
    QCOMPARE(rig.Text("LabelStatus"), status);
    QCOMPARE(rig.Text("LbVersionInfo"), QStringLiteral("Versão: " ZELVORA_VERSION_TEXT));
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QVERIFY(rig.messages.FTexts.isEmpty());
    // The link object's reachability and state must agree with the status label in every row.
    QCOMPARE(rig.window->Link().KitReachable(), status == QStringLiteral("Conectado"));
    QCOMPARE(rig.window->Link().LinkState() == ESP_IS_CONNECTED, status == QStringLiteral("Conectado"));
}

void TstLifecycle::networkChangeFromAnotherThread()
{
    TWindowRig rig(QStringLiteral("CasaWiFi"));
    // The join is reported from a thread that has already ended. The label is polled because the
    // change reaches the window only later, through its event loop.
    std::thread([&] { rig.network->Join(QStringLiteral("ZVORA-7788")); }).join();
    QTRY_COMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    std::thread([&] { rig.network->Join(QStringLiteral("CasaWiFi"), true); }).join();
    QTRY_COMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
}

void TstLifecycle::losingActivationWhileDriving()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::EXPLORADOR);
    // Starts driving and presses Up without ever releasing it. The test waits until the frame for
    // that key has reached the kit, then records how many frames were sent before deactivation.
    rig.Start();
    QTest::keyPress(rig.window.get(), Qt::Key_Up);
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectCarSettings(2, 100, 100)), 3000);
    const int before = rig.kit.Count();

    // The key-up never comes: the window lost the keyboard to another program.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    // Deactivation must end the loop thread. Exactly two frames follow the recorded count; the
    // page returns to the menu and the link is marked down.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    const auto after = rig.kit.Bytes().mid(before);
    QCOMPARE(Describe(after), Describe({ExpectByteFrame(2, 2, 1), ExpectCarSettings(0, 100, 100)}));
    QCOMPARE(rig.Find<QStackedWidget>("TabMain")->currentWidget()->objectName(), QStringLiteral("TabMenu"));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    QVERIFY(!rig.window->Link().KitReachable());

    // Becoming active again checks the link afresh, and the status comes back to Conectado.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(rig.WaitLinkChecked());
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
}

void TstLifecycle::deactivationOnTheMenuStopsTheCar()
{
    TWindowRig rig;
    // The background event is handled directly. The same two frames must arrive within three
    // seconds, and the status drops to Desconectado.
    QVERIFY(rig.window->HandleApplicationEvent(TApplicationEvent::EnteredBackground));
    QVERIFY(rig.kit.WaitForCount(2, 3s));
    QCOMPARE(Describe(rig.kit.Bytes()), Describe({ExpectByteFrame(2, 2, 1), ExpectCarSettings(0, 100, 100)}));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    // Off the kit network nothing is sent at all.
    rig.window->HandleApplicationEvent(TApplicationEvent::WillTerminate);
    // Once marked down, a terminate event sends no third frame within the quiet period.
    QVERIFY(!rig.kit.WaitForCount(3, kQuietPasses));
}

void TstLifecycle::labsRunOnThroughDeactivation_data()
{
    QTest::addColumn<int>("context");
    QTest::newRow("buzzer lab") << int(ZVORA_LABBUZZER);
    QTest::newRow("LED lab") << int(ZVORA_LABLED);
    QTest::newRow("programmed-car lab") << int(ZVORA_LABPROG);
}

void TstLifecycle::labsRunOnThroughDeactivation()
{
    // A melody or a light sequence keeps playing while the user looks elsewhere:
    // only the link is marked down, nothing is left and no stop frame is sent.
    QFETCH(int, context);
    TFakeLab lab;
    TWindowRig rig;
    // The fake lab is handed over through Unowned and entered as the activity. The test waits for
    // the activity's start frame, then for the kit to go quiet, before it counts frames.
    rig.window->Link().SetLab(Unowned(lab));
    rig.window->Link().EnterActivity(enZvoraContext(context));
    rig.window->Link().ThESPCtlAction(true);
    QVERIFY(rig.kit.WaitForFrame(ExpectByteFrame(0, 1, context), 0, 3s));
    QVERIFY(rig.kit.WaitQuiet(kQuietPasses, 3s));
    const int before = rig.kit.Count();

    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    // The activity and the running loop survive deactivation, and no frame beyond the count is
    // sent.
    QCOMPARE(int(rig.window->Link().moduloAtivo()), context);
    QVERIFY(rig.window->Link().LoopRunning());
    QVERIFY(!rig.kit.WaitForCount(before + 1, kQuietPasses));
    QVERIFY(rig.window->Link().LoopThreadAlive());
    // The loop is ended and the lab pointer cleared before the rig goes away, so the link stops
    // using `lab` during teardown.
    rig.window->Link().EndLoop();
    rig.window->Link().SetLab(nullptr);
}

void TstLifecycle::activationKeepsTheActivityWhole()
{
    TWindowRig rig(QStringLiteral("CasaWiFi"));
    rig.Choose(enListBoxMenu::EXPLORADOR);
    // Joining the kit network happens before the first activation. That activation must leave the
    // explorer page's layouts shown, while the status follows the join.
    rig.network->Join(kKitNetwork);
    // The window's first focus: no deactivation came before it.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(rig.Shown("LayoutAcel"));
    QVERIFY(rig.Shown("LytTouchMain"));
    QTRY_COMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
}

// Each question costs NetworkManager a round of calls; the first activation after
// the first show would ask what the first show has just been told.
void TstLifecycle::activationAsksTheNetworkOnlyAfterADeactivation()
{
    TWindowRig rig(QStringLiteral("CasaWiFi"));
    // The first show asks for the network name once, and an activation with no deactivation before
    // it asks nothing more.
    const int atShow = rig.network->NameQueries();
    QCOMPARE(atShow, 1);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(rig.network->NameQueries(), atShow);

    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Desconectado"));
    // The SSID changes with no notification, so only the re-check on activation can find the kit
    // network. That re-check adds exactly one name query, and a further activation adds none.
    rig.network->SetSsidSilently(kKitNetwork); // joined while away; no notification came
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(rig.WaitLinkChecked());
    QCOMPARE(rig.network->NameQueries(), atShow + 1);
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(rig.network->NameQueries(), atShow + 1);
}

void TstLifecycle::busyPortIsToldOnce()
{
    // The holder keeps the rig's local port taken, so the window must report the busy port exactly
    // once.
    TPortHolder holder;
    TWindowRigOptions options;
    options.localPort = holder.Port();
    TWindowRig rig(kKitNetwork, options);
    QTRY_COMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY(rig.messages.FTexts.first().contains(QStringLiteral("1025")));
    // Frames still reach the kit, from another port.
    rig.Choose(enListBoxMenu::SUMO);
    rig.Start();
    // Hiding and showing the window, while driving, must not repeat the message.
    rig.window->hide();
    rig.window->show();
    QTest::qWait(50);
    QCOMPARE(rig.messages.FTexts.size(), 1);
}

void TstLifecycle::startupMessagesComeOverTheWindow_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("names"); // the path the message gives, under the working directory

    QTest::newRow("Data cannot be created") << "blocked"
                                            << "Erro ao criar diretório: "
                                            << "Data";
    QTest::newRow("store is not a database") << "text"
                                             << "não é um banco de dados válido"
                                             << "Data/ZelvoraData.s3db";
    QTest::newRow("store without DBVersion") << "no version"
                                             << "não tem o campo DBVersion"
                                             << "Data/ZelvoraData.s3db";
    QTest::newRow("read-only store") << "read-only file"
                                     << "está protegido contra gravação"
                                     << "Data/ZelvoraData.s3db";
    QTest::newRow("read-only folder") << "read-only folder"
                                      << "está protegida contra gravação"
                                      << "Data";
    QTest::newRow("busy port") << "port"
                               << "porta UDP 1025"
                               << "";
}

// A start-up message comes over the drawn window, never alone before it, and
// leaves a trace on standard error.
void TstLifecycle::startupMessagesComeOverTheWindow()
{
    QFETCH(QString, trouble);
    QFETCH(QString, says);
    QFETCH(QString, names);

    // The permission override is made only for the read-only rows, and it ends as soon as the
    // message has arrived.
    std::optional<TNoPermissionOverride> asAUser;
    std::optional<TPortHolder> holder;
    TWindowRigOptions options;
    if (trouble == QLatin1String("port")) {
        holder.emplace();
        options.localPort = holder->Port();
    }
    options.blockDataDir = trouble == QLatin1String("blocked");
    QString locked;
    // Runs on the work directory before the window starts and lays out the store each row needs.
    // The busy-port row and the blocked row do not change the store here.
    options.prepare = [&](const QString& workDir) {
        const QDir dir(workDir);
        dir.mkpath(QStringLiteral("Data"));
        const QString store = dir.filePath(QStringLiteral("Data/ZelvoraData.s3db"));
        if (trouble == QLatin1String("text")) {
            QFile file(store);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Lista de materiais\n");
        } else if (trouble == QLatin1String("no version")) {
            RunSql(store, {QStringLiteral("CREATE TABLE TabApp (ID INTEGER PRIMARY KEY)")});
        } else if (trouble.startsWith(QLatin1String("read-only"))) {
            RunSql(store, {QStringLiteral("CREATE TABLE TabApp (ID INTEGER PRIMARY KEY, DBVersion INT)")});
            // The store file or the Data folder loses its write permission. It is given back after
            // the message so the temporary work directory can still be removed.
            locked = trouble.endsWith(QLatin1String("file")) ? store : dir.filePath(QStringLiteral("Data"));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            asAUser.emplace();
        }
    };

    // Capture starts before the rig is built, so the trace written during start-up is caught.
    TStderrCapture stderrText;
    std::optional<TWindowRig> rig(std::in_place, kKitNetwork, options);
    // Exactly one message is expected for every kind of trouble.
    QTRY_COMPARE(rig->messages.FTexts.size(), 1);
    asAUser.reset();
    if (!locked.isEmpty())
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString shown = rig->messages.FTexts.first();
    // Reading the capture also restores stderr for the rest of the test.
    const QString errors = stderrText.Text();

    QVERIFY2(shown.contains(says), qPrintable(shown));
    if (!names.isEmpty())
        QVERIFY2(shown.contains(rig->workDir.filePath(names)), qPrintable(shown));
    // One message was shown, and it came while the window was already drawn.
    QCOMPARE(rig->messagesOverWindow, QList<bool>{true});
    QVERIFY2(errors.contains(shown), qPrintable(errors));
    // The window works on below its message.
    QCOMPARE(rig->Text("LabelStatus"), QStringLiteral("Conectado"));
    rig.reset();
}

void TstLifecycle::closingSendsPendingAndJoins()
{
    TWindowRig rig;
    rig.Choose(enListBoxMenu::INTELIGENTE);
    rig.Start();
    rig.Click("SwInteliMode");
    QTRY_VERIFY_WITH_TIMEOUT(rig.kit.Bytes().contains(ExpectByteFrame(2, 1, 9)), 3000);
    rig.Find<QSlider>("TrackBarCurve")->setValue(150); // a settings frame is now pending
    // Closing must end the loop thread after sending the pending settings frame, which carries the
    // new curve of 150. Nothing is sent after it.
    rig.window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Link().LoopThreadAlive(), 3000);
    QCOMPARE(Hex(rig.kit.Bytes().last()), Hex(ExpectCarSettings(0, 100, 150)));
    const int count = rig.kit.Count();
    QVERIFY(!rig.kit.WaitForCount(count + 1, kQuietPasses));
}

void TstLifecycle::firstShowOpensTheStore()
{
    TWindowRig rig;
    // The first show creates the store, the Logs folder and the Firmwares folder, and it sets both
    // queries. Closing the window clears both queries.
    QVERIFY(QFile::exists(rig.workDir.filePath(QStringLiteral("Data/ZelvoraData.s3db"))));
    QVERIFY(QFileInfo(rig.workDir.filePath(QStringLiteral("Logs"))).isDir());
    QVERIFY(QFileInfo(rig.workDir.filePath(QStringLiteral("Firmwares"))).isDir());
    QVERIFY(rig.window->FDQry);
    QVERIFY(rig.window->FDQryAux);
    QVERIFY(rig.messages.FTexts.isEmpty());
    rig.window->close();
    QVERIFY(!rig.window->FDQry);
    QVERIFY(!rig.window->FDQryAux);
}

// A check killed half-way left a staged download behind: the next start tidies it,
// before the firmware window is ever opened.
void TstLifecycle::firstShowFinishesAnInterruptedFirmwareCheck()
{
    TWindowRigOptions options;
    options.prepare = [](const QString& workDir) {
        {
            TDMdatabase store(workDir);
            store.FormCreate();
            store.init();
        }
        QFile part(QDir(workDir).filePath(QStringLiteral("Firmwares/.board3.bin.part")));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("half an image");
    };
    TWindowRig rig(kKitNetwork, options);
    QVERIFY(QFile::exists(rig.workDir.filePath(QStringLiteral("Data/ZelvoraData.s3db"))));
    // The staged download is gone after the first show, and no message was raised about it.
    QVERIFY(!QFile::exists(rig.workDir.filePath(QStringLiteral("Firmwares/.board3.bin.part"))));
    QVERIFY(rig.messages.FTexts.isEmpty());
}

void TstLifecycle::storeFailureIsToldAndCarsStillWork()
{
    TWindowRigOptions options;
    options.blockDataDir = true;
    TWindowRig rig(kKitNetwork, options);
    const QString data = QDir(rig.workDir.path()).filePath(QStringLiteral("Data"));
    // The message names the Data folder by its full path. There are then no queries and no Logs
    // folder, but the labels and the car frames still work.
    QCOMPARE(rig.messages.FTexts, QStringList{QStringLiteral("Erro ao criar diretório: ") + data});
    QVERIFY(!rig.window->FDQry);
    QVERIFY(!QFileInfo::exists(rig.workDir.filePath(QStringLiteral("Logs"))));
    QCOMPARE(rig.Text("LbVersionInfo"), QStringLiteral("Versão: " ZELVORA_VERSION_TEXT));
    QCOMPARE(rig.Text("LabelStatus"), QStringLiteral("Conectado"));
    rig.Choose(enListBoxMenu::EXPLORADOR);
    rig.Start();
    QCOMPARE(Hex(rig.kit.Bytes().first()), Hex(ExpectByteFrame(0, 1, 1)));
}

void TstLifecycle::commandLineOnlyPrints_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The version line printed must match the text the build defines, followed by a newline.
    const QString version = QStringLiteral("Zelvora " ZELVORA_VERSION_TEXT "\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("Uso: zelvora [opções]") << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringLiteral("-v, --version") << QString();
    // Unknown options and stray arguments both end with exit code 2 and a complaint on stderr.
    QTest::newRow("unknown option") << QStringList{"--porta", "COM3"} << 2 << QString()
                                    << QStringLiteral("opção desconhecida: --porta");
    QTest::newRow("an argument") << QStringList{"arquivo.txt"} << 2 << QString()
                                 << QStringLiteral("argumento inesperado: arquivo.txt");
}

// --help and --version answer without a screen and before anything is made;
// anything else on the command line is refused, never taken as a setting.
void TstLifecycle::commandLineOnlyPrints()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir cwd;
    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    // With both display variables removed, no screen is available to the program.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A refusal comes after the toolkit has taken its own options: it needs a platform.
    if (exitCode == 0)
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(cwd.path());
    program.start(QStringLiteral(ZELVORA_BINARY), arguments);
    // The binary gets thirty seconds to finish and must exit normally.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString complained = QString::fromLocal8Bit(program.readAllStandardError());
    // An empty expected output means nothing at all may be printed; otherwise the text must appear
    // in what was printed.
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.contains(out), qPrintable(printed));
    // An empty expected complaint means stderr is not checked.
    QVERIFY2(err.isEmpty() || complained.contains(err), qPrintable(complained));
    // The working directory must stay empty: no Data, Logs or lock file is created.
    QVERIFY(QDir(cwd.path()).isEmpty());
}

void TstLifecycle::oneCopyPerDataFolder_data()
{
    QTest::addColumn<bool>("firstRuns");
    QTest::addColumn<bool>("crashedBefore");
    QTest::newRow("a copy runs") << true << false;
    QTest::newRow("a copy crashed") << false << true;
    QTest::newRow("nobody") << false << false;
}

// While one copy uses a data folder, another is turned away and brings the first
// to the front; a lock left by a copy that died does not keep anyone out.
void TstLifecycle::oneCopyPerDataFolder()
{
    QFETCH(bool, firstRuns);
    QFETCH(bool, crashedBefore);
    QTemporaryDir folder;
    std::optional<TSingleInstance> first;
    int fronted = 0;
    if (firstRuns) {
        // The first copy takes the folder and counts every request to come to the front.
        first.emplace(folder.path());
        QVERIFY(first->Acquire());
        first->SetFrontRequest([&fronted] { ++fronted; });
    }
    if (crashedBefore) {
        // What QLockFile leaves when its holder is killed: a process that no longer exists.
        QFile lock(QDir(folder.path()).filePath(QStringLiteral("zelvora.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock file is written with this machine's host name, so it reads as left on this host
        // by a process that no longer exists.
        lock.write("2147483646\nzelvora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    TSingleInstance second(folder.path());
    // The second copy gets the folder only when no live first copy holds it. A crashed copy's lock
    // does not stop it.
    QCOMPARE(second.Acquire(), !firstRuns);
    if (!firstRuns)
        return;
    // The second copy waits for the answer; the first answers from its event loop.
    std::future<bool> asked = std::async(std::launch::async, [&second] { return second.AskFirstToFront(); });
    QTRY_COMPARE(fronted, 1);
    QVERIFY(asked.get());
    // Another folder is another user's, or another build's: no meeting there.
    QTemporaryDir other;
    // A separate folder has its own lock, so a copy there acquires it while the first copy still
    // runs.
    TSingleInstance elsewhere(other.path());
    QVERIFY(elsewhere.Acquire());
}

QTEST_MAIN(TstLifecycle)
#include "tst_lifecycle.moc"
