// Lab packs on a real main window: a file or a whole lab exported through the file
// dialog and imported back gives the same rows; a pack from elsewhere is untrusted,
// and a bad one is refused with what is wrong and adds nothing.
#include "labwindowrig.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {
// Extends the shared window rig with what the pack tests need: answering the file dialog, dumping
// one lab's files and events as text, counting a lab's files, and choosing a combo entry the way a
// click would.
struct TPackRig : TLabWindowRig {
    using TLabWindowRig::TLabWindowRig;

    // Answers the next file dialog with `path`, as a user choosing it would. A box the
    // dialog raises instead is closed and named in the log, so the test fails, not hangs.
    void AnswerFileDialog(const QString& path)
    {
        // Parenting the timer to the window deletes it with the window if no dialog ever comes, so
        // a test that never opens one leaks nothing.
        auto* timer = new QTimer(window.get());
        // The file dialog runs its own event loop while it is open, so this 10 ms poll keeps
        // firing during the modal exec that blocks the click.
        timer->setInterval(10);
        // The flag lives in a shared pointer so the lambda, which holds copies of its captures,
        // can still change it across ticks.
        auto answered = std::make_shared<bool>(false);
        // With the timer as the context object, the connection is dropped when the timer deletes
        // itself, so no tick runs after that.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path, answered] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                qWarning("the file dialog asked: %s", qPrintable(box->text()));
                box->reject();
                // Returning keeps the timer going: if the file dialog is still open under the box,
                // a later tick answers it.
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Before the answer, having no modal widget means the dialog has not opened yet, so
            // the timer keeps waiting; after it, the dialog has closed and the timer stops and
            // frees itself, so each call serves one dialog.
            if (!dialog) {
                if (*answered) {
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
            // The dialog can stay on screen until the queued accept runs; this keeps a later tick
            // from setting the name a second time.
            if (*answered)
                return;
            *answered = true;
            const QFileInfo file(path);
            dialog->setDirectory(file.absolutePath());
            // Typing into the dialog's own name box, when the widget-based dialog has one, goes
            // through the same path as a user; otherwise the full path is selected directly.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(file.fileName());
            else
                dialog->selectFile(path);
            // Queued, the accept runs from the dialog's event loop after this slot returns, not
            // inside the timer callback.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        // The timer has to be running before the caller clicks the button that opens the dialog,
        // because that click only returns once the dialog closes.
        timer->start();
    }
    // Every file of the lab with its events, as sqlite3 shows them, without the keys the store gives.
    QStringList Lab(enZvoraContext lab)
    {
        // Files are read in ID order, and quote() shows each name as an SQL literal, so quotes in
        // a name show up in the comparison.
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT ID, quote(Nome) FROM TabLabFiles WHERE Tipo = %1 ORDER BY ID").arg(int(lab)));
        QStringList out;
        while (q.next()) {
            // Each row of Rows() drops its first two '|' fields, so "a|b|c|d" is kept as "c|d".
            out << QStringLiteral("file ") + q.value(1).toString();
            for (const QString& row : Rows(q.value(0).toInt()))
                out << row.section(QLatin1Char('|'), 2);
        }
        return out;
    }
    int FileCount(enZvoraContext lab)
    {
        QSqlQuery q(Db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM TabLabFiles WHERE Tipo = %1").arg(int(lab)));
        // COUNT(*) always gives one row, so a single next() is enough.
        q.next();
        return q.value(0).toInt();
    }
    using TLabWindowRig::Choose;
    void Choose(const char* combo, int index)
    {
        auto* box = Find<QComboBox>(combo);
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt emits only on a user's choice, so it
        // is emitted here to run the handlers a real pick would.
        emit box->activated(index);
    }
};

// Event i fills the settings of every lab, each cycling inside the range the editor accepts; for i
// = 3 that is BuzFreq 3, BuzTime 300, LedColor 0, LedTime 1250, LedFreq 3, PgCarMov 3, PgCarTime
// 4, PgCarVel 4 and PgCarCurve 53.
QJsonObject Event(enZvoraContext lab, int i)
{
    QJsonObject e{{"EvtOrder", i},
                  {"Detail", QStringLiteral("evento %1").arg(i)},
                  {"BuzFreq", i % 24},
                  {"BuzTime", 100 * (i % 30)},
                  {"LedColor", i % 3},
                  {"LedTime", 500 + 250 * (i % 10)},
                  {"LedFreq", i % 17},
                  {"PgCarMov", i % 7},
                  {"PgCarTime", 1 + i % 120},
                  {"PgCarVel", 1 + i % 100},
                  {"PgCarCurve", 50 + i % 151}};
    Q_UNUSED(lab);
    return e;
}

// Builds a valid version-1 pack holding one file, "Aula", with events numbered 1 to `events`;
// `kind`, when given, replaces the lab key derived from `lab`.
QJsonObject Pack(enZvoraContext lab, int events, const char* kind = nullptr)
{
    QJsonArray list;
    for (int i = 1; i <= events; ++i)
        list.append(Event(lab, i));
    const char* key = kind ? kind : lab == ZVORA_LABBUZZER ? "buzzer" : lab == ZVORA_LABLED ? "led" : "carro";
    return {{"format", "zelvora-lab-pack"},
            {"version", 1},
            {"lab", key},
            {"files", QJsonArray{QJsonObject{{"name", "Aula"}, {"events", list}}}}};
}

QByteArray Bytes(const QJsonObject& pack)
{
    // Compact JSON keeps the byte counts of the size rows small and predictable.
    return QJsonDocument(pack).toJson(QJsonDocument::Compact);
}

// The pack with one field of its first event changed (or removed, for an undefined value).
QByteArray WithField(enZvoraContext lab, const char* field, const QJsonValue& value)
{
    // The change goes into events[1], the second event, which is why the expected messages name
    // "evento 2".
    QJsonObject pack = Pack(lab, 3);
    QJsonArray files = pack["files"].toArray();
    QJsonObject file = files[0].toObject();
    QJsonArray events = file["events"].toArray();
    QJsonObject event = events[1].toObject();
    // QJsonValue::Undefined is taken to mean that the key is removed, which is how a missing field
    // is written.
    if (value.isUndefined())
        event.remove(QLatin1String(field));
    else
        event[QLatin1String(field)] = value;
    // The nested containers are values, so each changed level has to be written back into its
    // parent, innermost first.
    events[1] = event;
    file["events"] = events;
    files[0] = file;
    pack["files"] = files;
    return Bytes(pack);
}

// Replaces or adds one top-level key of a two-event pack.
QByteArray WithTop(enZvoraContext lab, const char* field, const QJsonValue& value)
{
    QJsonObject pack = Pack(lab, 2);
    pack[QLatin1String(field)] = value;
    return Bytes(pack);
}

// Replaces or adds one key of the pack's only file, leaving its events as built.
QByteArray WithFile(enZvoraContext lab, const char* field, const QJsonValue& value)
{
    QJsonObject pack = Pack(lab, 2);
    QJsonArray files = pack["files"].toArray();
    QJsonObject file = files[0].toObject();
    file[QLatin1String(field)] = value;
    files[0] = file;
    pack["files"] = files;
    return Bytes(pack);
}
} // namespace

class TstLabPacks : public QObject {
    Q_OBJECT

private slots:
    void aFileGoesOutAndComesBackTheSame_data();
    void aFileGoesOutAndComesBackTheSame();
    void aWholeLabGoesOutAndComesBack();
    void badPacksAddNothing_data();
    void badPacksAddNothing();
    void aPackIsTakenAsItsOwnFiles();
};

// The menu entry is passed as an int so one column covers all three labs.
void TstLabPacks::aFileGoesOutAndComesBackTheSame_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("buzzer") << int(enListBoxMenu::LAB_BUZZER);
    QTest::newRow("LED") << int(enListBoxMenu::LAB_LED);
    QTest::newRow("programmed car") << int(enListBoxMenu::LAB_PROG);
}

void TstLabPacks::aFileGoesOutAndComesBackTheSame()
{
    QFETCH(int, entry);
    // Maps the menu entry to the lab whose rows are then compared.
    const auto lab = entry == int(enListBoxMenu::LAB_BUZZER) ? ZVORA_LABBUZZER
                     : entry == int(enListBoxMenu::LAB_LED)  ? ZVORA_LABLED
                                                             : ZVORA_LABPROG;
    TPackRig rig;
    // Made on the pages as a teacher would: a name, three events, settings changed.
    rig.Choose(enListBoxMenu(entry));
    rig.Click("BtAddLabFile");
    QTest::keyClicks(rig.Find<QLineEdit>("EdLabFileName"), QStringLiteral("Aula de \"sexta\" 007"));
    rig.Click("BtLabFileSave");
    rig.ClickItem("LVLabFiles", 0);
    // Each pass adds an event and then changes two of its settings through the widgets, so the
    // three events differ from each other.
    for (int i = 0; i < 3; ++i) {
        rig.Click("BtEvtAdd");
        if (lab == ZVORA_LABBUZZER) {
            rig.Choose("CBBuzFreq", 5 + i);
            rig.Find<QSpinBox>("SBBuzTime")->setValue(300 + 100 * i);
        } else if (lab == ZVORA_LABLED) {
            rig.Choose("CBLedColor", i);
            rig.Find<QSpinBox>("SBLedFreq")->setValue(4 + i);
        } else {
            rig.Choose("ComboBoxPgCarMovimento", 2 + i);
            rig.Find<QSlider>("TrackBarLabProgCarVel")->setValue(40 + i);
        }
    }
    const QStringList made = rig.Lab(lab);
    // One "file" line and three event lines.
    QCOMPARE(made.size(), 4);

    const QString path = rig.workDir.filePath(QStringLiteral("aula.json"));
    rig.AnswerFileDialog(path);
    rig.Click("BtEvtExport");
    // Export writes the file through the dialog's answer and reports the path it used.
    QCOMPARE(rig.messages.FTexts.last(), QStringLiteral("Pacote salvo em %1.").arg(path));
    rig.Click("RctLabOut");
    // Leaving and coming back reaches the file list, where the row's delete button removes the
    // file and, as checked, every one of its events.
    rig.Choose(enListBoxMenu(entry));
    rig.ClickInItem("LVLabFiles", 0, "BtLabFileDelete");
    QVERIFY(rig.Lab(lab).isEmpty());
    QCOMPARE(rig.Count("TabEventos"), 0);

    rig.AnswerFileDialog(path);
    rig.Click("BtLabImport");
    QCOMPARE(rig.messages.FTexts.last(), QStringLiteral("1 arquivo importado."));
    // The imported rows, name included, equal the ones made by hand.
    QCOMPARE(rig.Lab(lab), made);
    QCOMPARE(rig.Texts("LVLabFiles"), QStringList{"Aula de \"sexta\" 007"});
    // After import the keyboard is on the file list and the first file is current, ready to open.
    QCOMPARE(rig.window->focusWidget(), rig.List("LVLabFiles"));
    QCOMPARE(rig.List("LVLabFiles")->CurrentId(), rig.List("LVLabFiles")->Model()->IdAt(0));
}

void TstLabPacks::aWholeLabGoesOutAndComesBack()
{
    TPackRig rig;
    const int one = rig.AddFile(ZVORA_LABLED, QStringLiteral("Um"));
    const int two = rig.AddFile(ZVORA_LABLED, QStringLiteral("Dois"));
    // A file of another lab that the whole-LED-lab export must leave out.
    rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Outro laboratório"));
    rig.AddLedEvent(one, 1, 2, 1250, 3, QStringLiteral("Led amarelo (1250ms, 1,5Hz)"));
    for (int i = 1; i <= 3; ++i)
        rig.AddLedEvent(two, i, 1, 500 * i, i, QStringLiteral("d%1").arg(i));
    // Gives file two values in other labs' columns, one of them NULL, so the round trip is checked
    // on those columns as well.
    rig.Exec(QStringLiteral("UPDATE TabEventos SET BuzFreq = 3, BuzTime = 200, PgCarMov = NULL WHERE IDArquivo = %1")
                 .arg(two));
    const QStringList made = rig.Lab(ZVORA_LABLED);
    rig.Choose(enListBoxMenu::LAB_LED);
    const QString path = rig.workDir.filePath(QStringLiteral("tudo.json"));
    rig.AnswerFileDialog(path);
    rig.Click("BtLabExport");
    QVERIFY(QFile::exists(path));
    rig.Exec(QStringLiteral("DELETE FROM TabEventos"));
    // LED files are stored with Tipo 6, as eachLabListsItsOwnFiles in the pages tests checks, so
    // this empties only the LED lab.
    rig.Exec(QStringLiteral("DELETE FROM TabLabFiles WHERE Tipo = 6"));
    rig.AnswerFileDialog(path);
    rig.Click("BtLabImport");
    // Two files, not three: the buzzer file was not exported.
    QCOMPARE(rig.messages.FTexts.last(), QStringLiteral("2 arquivos importados."));
    QCOMPARE(rig.Lab(ZVORA_LABLED), made);
    // The buzzer file is still there once, neither removed nor duplicated by the import.
    QCOMPARE(rig.FileCount(ZVORA_LABBUZZER), 1);
}

void TstLabPacks::badPacksAddNothing_data()
{
    QTest::addColumn<int>("lab");
    QTest::addColumn<QByteArray>("pack");
    QTest::addColumn<QString>("says");
    const int led = ZVORA_LABLED;
    const int buz = ZVORA_LABBUZZER;
    const int car = ZVORA_LABPROG;
    // Text that is not JSON and a top-level array are refused with the same message: the pack must
    // be a JSON object.
    QTest::newRow("not JSON") << led << QByteArray("isto não é um pacote") << "não é um JSON válido";
    QTest::newRow("a JSON list") << led << QByteArray("[1, 2]") << "não é um JSON válido";
    QTest::newRow("another format") << led << WithTop(ZVORA_LABLED, "format", "outra-coisa")
                                    << "não é um pacote de laboratório";
    // Version 2 is above the 1 this build writes.
    QTest::newRow("newer version") << led << WithTop(ZVORA_LABLED, "version", 2) << "versão mais nova do Zelvora";
    QTest::newRow("version as text") << led << WithTop(ZVORA_LABLED, "version", "1") << "versão do seu formato";
    // A valid buzzer pack imported on the LED page is refused by its lab key.
    QTest::newRow("another lab's pack") << led << Bytes(Pack(ZVORA_LABBUZZER, 2)) << "laboratório de buzzer";
    QTest::newRow("unknown lab") << led << WithTop(ZVORA_LABLED, "lab", "piano") << "de qual laboratório";
    QTest::newRow("no files") << led << WithTop(ZVORA_LABLED, "files", QJsonArray()) << "não tem arquivos";
    QTest::newRow("files not a list") << led << WithTop(ZVORA_LABLED, "files", "x") << "não tem arquivos";
    QTest::newRow("name of spaces") << led << WithFile(ZVORA_LABLED, "name", "   ") << "não tem nome";
    QTest::newRow("name a number") << led << WithFile(ZVORA_LABLED, "name", 7) << "não tem nome";
    QTest::newRow("events not a list") << led << WithFile(ZVORA_LABLED, "events", QJsonObject()) << "lista de eventos";
    // The only event is the number 3, so the message names event 1.
    QTest::newRow("event not an object") << led << WithFile(ZVORA_LABLED, "events", QJsonArray{3})
                                         << "evento 1 do arquivo \"Aula\" não está no formato";
    QTest::newRow("missing time") << led << WithField(ZVORA_LABLED, "LedTime", QJsonValue::Undefined)
                                  << "falta o campo LedTime no evento 2 do arquivo \"Aula\"";
    // A null in the lab's own setting counts as missing.
    QTest::newRow("own setting null") << led << WithField(ZVORA_LABLED, "LedColor", QJsonValue::Null)
                                      << "falta o campo LedColor";
    QTest::newRow("time as text") << led << WithField(ZVORA_LABLED, "LedTime", "500")
                                  << "o campo LedTime do evento 2 do arquivo \"Aula\" não é um número inteiro";
    // 1.5 is a number but not an integer, so it fails on type, not range.
    QTest::newRow("blink 1.5") << led << WithField(ZVORA_LABLED, "LedFreq", 1.5) << "LedFreq do evento 2";
    QTest::newRow("detail a number") << led << WithField(ZVORA_LABLED, "Detail", 5) << "Detail do evento 2";
    // 24 is one past the top of the 0 to 23 that Event's i % 24 cycles through.
    QTest::newRow("note 24") << buz << WithField(ZVORA_LABBUZZER, "BuzFreq", 24)
                             << "BuzFreq do evento 2 do arquivo \"Aula\" vale 24; o editor aceita de 0 a 23";
    QTest::newRow("buzzer time 3100") << buz << WithField(ZVORA_LABBUZZER, "BuzTime", 3100) << "de 0 a 3000";
    QTest::newRow("LED device 3") << led << WithField(ZVORA_LABLED, "LedColor", 3) << "LedColor";
    QTest::newRow("LED time 400") << led << WithField(ZVORA_LABLED, "LedTime", 400) << "de 500 a 10000";
    QTest::newRow("blink 17") << led << WithField(ZVORA_LABLED, "LedFreq", 17) << "de 0 a 16";
    QTest::newRow("movement 7") << car << WithField(ZVORA_LABPROG, "PgCarMov", 7) << "de 0 a 6";
    QTest::newRow("speed 0") << car << WithField(ZVORA_LABPROG, "PgCarVel", 0) << "de 1 a 100";
    QTest::newRow("curve 201") << car << WithField(ZVORA_LABPROG, "PgCarCurve", 201) << "de 50 a 200";
    QTest::newRow("car time 121") << car << WithField(ZVORA_LABPROG, "PgCarTime", 121) << "de 1 a 120";
    QTest::newRow("car time -100") << car << WithField(ZVORA_LABPROG, "PgCarTime", -100) << "vale -100";
    // A column that belongs to the car lab is range-checked on an LED pack too.
    QTest::newRow("another lab's column out of range")
        << led << WithField(ZVORA_LABLED, "PgCarMov", 99) << "PgCarMov do evento 2";
    // 256 LED events go over the 255 limit; the car row shows that lab's limit of 10000.
    QTest::newRow("256 LED events") << led << Bytes(Pack(ZVORA_LABLED, 256)) << "no máximo 255";
    QTest::newRow("10,001 car events") << car << Bytes(Pack(ZVORA_LABPROG, 10001)) << "no máximo 10000";
    QByteArray huge = Bytes(Pack(ZVORA_LABLED, 1));
    // The padding spaces leave the JSON valid, so only the file's size can refuse it.
    huge.append(QByteArray(4 * 1024 * 1024, ' '));
    QTest::newRow("over 4 MB") << led << huge << "mais de 4 MB";
    // The first file is good, the second is not: neither is added.
    QJsonObject two = Pack(ZVORA_LABLED, 2);
    QJsonArray files = two["files"].toArray();
    QJsonObject bad = files[0].toObject();
    bad["name"] = "Segundo";
    QJsonArray events = bad["events"].toArray();
    QJsonObject event = events[0].toObject();
    // 99999 is out of range for LedTime; this event sits in the second file, named "Segundo".
    event["LedTime"] = 99999;
    events[0] = event;
    bad["events"] = events;
    files.append(bad);
    two["files"] = files;
    QTest::newRow("second file bad") << led << Bytes(two) << "arquivo \"Segundo\" vale 99999";
}

void TstLabPacks::badPacksAddNothing()
{
    QFETCH(int, lab);
    QFETCH(QByteArray, pack);
    QFETCH(QString, says);
    TPackRig rig;
    // A file with one event already in place, so a failed import can be shown to leave it as the
    // only rows.
    const int kept = rig.AddFile(enZvoraContext(lab), QStringLiteral("Já estava"));
    rig.AddLedEvent(kept, 1, 0, 500, 0, QStringLiteral("e1"));
    const enListBoxMenu entry = lab == ZVORA_LABBUZZER ? enListBoxMenu::LAB_BUZZER
                                : lab == ZVORA_LABLED  ? enListBoxMenu::LAB_LED
                                                       : enListBoxMenu::LAB_PROG;
    rig.Choose(entry);
    const QString path = rig.workDir.filePath(QStringLiteral("pacote.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pack);
    file.close();
    // Calls the import directly with the path, with no dialog.
    QVERIFY(!rig.window->LabPages().Files().ImportPack(path));
    // A single message: the refusal, with no report of part of the pack being taken.
    QCOMPARE(rig.messages.FTexts.size(), 1);
    QVERIFY2(rig.messages.FTexts.first().contains(says), qPrintable(rig.messages.FTexts.first()));
    QVERIFY(rig.messages.FTexts.first().startsWith(QStringLiteral("O pacote não foi importado: ")));
    // Both tables hold only what was there before, so nothing from the pack remains.
    QCOMPARE(rig.Count("TabLabFiles"), 1);
    QCOMPARE(rig.Count("TabEventos"), 1);
    QCOMPARE(rig.Texts("LVLabFiles"), QStringList{"Já estava"});
}

void TstLabPacks::aPackIsTakenAsItsOwnFiles()
{
    TPackRig rig;
    rig.Choose(enListBoxMenu::LAB_BUZZER);
    QJsonObject pack = Pack(ZVORA_LABBUZZER, 2);
    QJsonArray files = pack["files"].toArray();
    QJsonObject file = files[0].toObject();
    // Names are trimmed, control characters are spaces, and the length is the name box's.
    file["name"] = QStringLiteral("  Linha\nnova ") + QString(100, QLatin1Char('a'));
    QJsonArray events = file["events"].toArray();
    QJsonObject first = events[0].toObject();
    // An order of 9 on the first event; the stored rows come back numbered 1 and 2, by their place
    // in the list.
    first["EvtOrder"] = 9;
    first.remove(QStringLiteral("Detail")); // built from the values, as the editor would
    first["LedTime"] = QJsonValue::Null; // another lab's setting may be absent from a row
    events[0] = first;
    file["events"] = events;
    files[0] = file;
    pack["files"] = files;
    const QString path = rig.workDir.filePath(QStringLiteral("nomes.json"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(Bytes(pack));
    out.close();
    QVERIFY(rig.window->LabPages().Files().ImportPack(path));
    const QString name = rig.Texts("LVLabFiles").value(0);
    QCOMPARE(name, (QStringLiteral("Linha nova ") + QString(100, QLatin1Char('a'))).left(LabStore::kLabFileNameMax));
    const int id = rig.List("LVLabFiles")->Model()->IdAt(0);
    const QStringList rows = rig.Rows(id);
    QCOMPARE(rows.size(), 2);
    // The detail is built from event 1's buzzer values, BuzTime 100 and BuzFreq 1.
    QCOMPARE(rows[0].section(QLatin1Char('|'), 2, 3), QStringLiteral("1|'Beep (100ms, 570Hz)'"));
    // The field at index 6 is stored as NULL, matching the LedTime sent as null, not filled with a
    // default.
    QCOMPARE(rows[0].section(QLatin1Char('|'), 6, 6), QStringLiteral("NULL"));
    QCOMPARE(rows[1].section(QLatin1Char('|'), 2, 3), QStringLiteral("2|'evento 2'"));

    // A pipe where the pack should be is refused at once, not waited on.
    const QString pipe = rig.workDir.filePath(QStringLiteral("cano.json"));
    // mkfifo returns 0 on success; 0600 makes the pipe readable and writable by the owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!rig.window->LabPages().Files().ImportPack(pipe));
    QVERIFY(rig.messages.FTexts.last().contains(QStringLiteral("não é um arquivo comum")));
}

QTEST_MAIN(TstLabPacks)
#include "tst_labpacks.moc"
