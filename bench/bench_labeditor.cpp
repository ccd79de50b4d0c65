// The event editor: one box change to its row committed, beside the same UPDATE on
// a bare query of the same store.
#include "labwindowrig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    constexpr int kChanges = 100;
    TLabWindowRig rig;
    // `id` is what `Exec` returns for the insert and is used below as the row's ID.
    const int file = rig.AddFile(ZVORA_LABBUZZER, QStringLiteral("Bench"));
    const int id =
        rig.Exec(QStringLiteral("INSERT INTO TabEventos (IDArquivo, EvtOrder, BuzFreq, BuzTime) VALUES (%1, 1, 0, 0)")
                     .arg(file));
    rig.Open(enListBoxMenu::LAB_BUZZER);
    rig.ClickItem("LVEvents", 0);
    auto* box = rig.Find<QSpinBox>("SBBuzTime");

    std::vector<double> changes;
    for (int i = 1; i <= kChanges; ++i) {
        QElapsedTimer t;
        t.start();
        // A spin box signals only on a real change, so the value alternates; the last pass, i =
        // 100, is even and leaves 200, which the check below expects.
        box->setValue(i % 2 ? 100 : 200); // the handler returns once its row is committed
        changes.push_back(t.nsecsElapsed() / 1e6);
    }
    QSqlQuery check(rig.Db());
    check.exec(QStringLiteral("SELECT BuzTime, Detail FROM TabEventos WHERE ID = %1").arg(id));
    if (!check.next() || check.value(0).toInt() != 200) {
        std::fprintf(stderr, "the changes were not stored\n");
        return 1;
    }
    std::vector<double> bare;
    for (int i = 1; i <= kChanges; ++i) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(rig.Db());
        // Each bare update writes the same two columns the check reads, in a query of its own with
        // no wrapping transaction.
        q.exec(QStringLiteral("UPDATE TabEventos SET BuzTime = %1, Detail = 'x' WHERE ID = %2").arg(i).arg(id));
        bare.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(changes.begin(), changes.end());
    std::sort(bare.begin(), bare.end());
    // With 100 sorted samples the median is the element at index 50.
    std::printf("editor_change_to_commit_ms=%.3f\n", changes[changes.size() / 2]);
    std::printf("baseline_bare_update_ms=%.3f\n", bare[bare.size() / 2]);
    return 0;
}
