/*
 * Keeps undo and redo steps for the TabEventos rows of one file. Begin, called before a change,
 * reads the rows the change names and the EvtOrder of every row of the file. Commit, called after
 * it, reads the orders again, counts rows that appeared as touched, and stores the before and
 * after images plus any order moves as a new step; quick edits with the same key are folded into
 * one step. Undo and Redo pass a step to Apply, which writes it back inside one InTransaction
 * call. FIndex counts the steps that are done.
 */
#include "labs/labhistory.h"

#include "labs/eventvalues.h"
#include "labs/labstore.h"
#include "storage/fdquery.h"
#include "storage/transaction.h"

#include <QSqlQuery>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {
// Two commits with the same merge key and the same touched rows become one step when they are less
// than 1.5 s apart, measured on steady_clock.
constexpr std::chrono::milliseconds kMergeWindow{1500};

// Built once and shared by reading and writing: the order of this list is the order of
// TEventRecord::columns and of the INSERT columns in Apply, so the two stay aligned. ID is not in
// the list and is bound separately.
const QStringList& Columns()
{
    static const QStringList columns = [] {
        QStringList names{QStringLiteral("IDArquivo"), QStringLiteral("EvtOrder"), QStringLiteral("Detail")};
        for (const TEventColumn& column : kEventColumns)
            names << QLatin1String(column.name);
        return names;
    }();
    return columns;
}

// Every SQL failure in this file becomes a TDataError that carries the driver's message.
[[noreturn]] void Fail(const QSqlQuery& q)
{
    throw TDataError(QStringLiteral("Erro no banco de dados: ") + q.lastError().text());
}

QSqlQuery Prepare(TFDQuery& query, const QString& sql)
{
    QSqlQuery q(query.Connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        Fail(q);
    return q;
}

// Reads every row of the file with its EvtOrder, sorted by ID; the QVariant keeps a null order
// apart from 0.
std::vector<std::pair<int, QVariant>> ReadOrders(TFDQuery& query, int fileId)
{
    QSqlQuery q = Prepare(query, QStringLiteral("SELECT ID, EvtOrder FROM TabEventos WHERE IDArquivo = ? ORDER BY ID"));
    q.addBindValue(fileId);
    if (!q.exec())
        Fail(q);
    std::vector<std::pair<int, QVariant>> orders;
    while (q.next())
        orders.emplace_back(q.value(0).toInt(), q.value(1));
    return orders;
}

std::vector<TEventRecord> ReadRecords(TFDQuery& query, const std::vector<int>& ids)
{
    QSqlQuery q = Prepare(
        query, QStringLiteral("SELECT %1 FROM TabEventos WHERE ID = ?").arg(Columns().join(QStringLiteral(", "))));
    std::vector<TEventRecord> records;
    for (int id : ids) {
        q.addBindValue(id);
        if (!q.exec())
            Fail(q);
        // An id with no row is skipped, so only existing rows are returned; for example, ids {3,
        // 5, 9} with 5 deleted give two records.
        if (!q.next())
            continue;
        TEventRecord record{id, {}};
        for (int i = 0; i < Columns().size(); ++i)
            record.columns.push_back(q.value(i));
        records.push_back(std::move(record));
        // Releases the result so the same prepared query can be bound again for the next id.
        q.finish();
    }
    return records;
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    // Two nulls are equal whatever their type, and a null never equals a non-null value, not even
    // 0.
    return a.isNull() == b.isNull() && (a.isNull() || a == b);
}

bool SameRecords(const std::vector<TEventRecord>& a, const std::vector<TEventRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The comparison is by position; both sides come from ReadRecords over sorted ids, so
        // equal positions mean the same row.
        if (a[i].id != b[i].id || a[i].columns.size() != b[i].columns.size())
            return false;
        for (std::size_t c = 0; c < a[i].columns.size(); ++c)
            if (!SameValue(a[i].columns[c], b[i].columns[c]))
                return false;
    }
    return true;
}
} // namespace

TEventHistory::TPending TEventHistory::Begin(TFDQuery& query, int fileId, std::vector<int> touched,
                                             const QString& mergeKey) const
{
    TPending pending;
    pending.fileId = fileId;
    // Sorted and without duplicates, so each row is read once and the touched lists of two steps
    // can be compared directly when merging.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    pending.before = ReadRecords(query, touched);
    pending.touched = std::move(touched);
    pending.orders = ReadOrders(query, fileId);
    pending.mergeKey = mergeKey;
    return pending;
}

void TEventHistory::Commit(TFDQuery& query, TPending pending)
{
    TEventStep step;
    step.fileId = pending.fileId;
    step.mergeKey = pending.mergeKey;
    step.at = std::chrono::steady_clock::now();
    const auto orders = ReadOrders(query, pending.fileId);
    std::unordered_map<int, QVariant> before;
    for (const auto& [id, order] : pending.orders)
        before.emplace(id, order);
    std::unordered_set<int> touched(pending.touched.begin(), pending.touched.end());
    std::unordered_set<int> now;
    for (const auto& [id, order] : orders) {
        now.insert(id);
        if (!before.count(id))
            touched.insert(id); // a new row
    }
    // A row gone that the change did not name could not be brought back.
    for (const auto& [id, order] : pending.orders)
        if (!now.count(id) && !touched.count(id)) {
            // Instead of recording a step that could not bring that row back, the whole history is
            // emptied and this change is not recorded.
            Clear();
            return;
        }
    step.touched.assign(touched.begin(), touched.end());
    std::sort(step.touched.begin(), step.touched.end());
    step.before = std::move(pending.before);
    step.after = ReadRecords(query, step.touched);
    // Only rows that existed before and were not touched get order moves, because a touched row
    // carries its order inside its whole-row image.
    for (const auto& [id, order] : orders) {
        const auto was = before.find(id);
        if (was != before.end() && !touched.count(id) && !SameValue(was->second, order))
            step.orders.push_back({id, was->second, order});
    }
    // For example, a save that wrote back identical values leaves the history as it was.
    if (step.orders.empty() && SameRecords(step.before, step.after))
        return; // nothing changed
    // Drops the redo tail: with 5 steps and FIndex 3, steps 4 and 5 are removed before this one is
    // added.
    FSteps.erase(FSteps.begin() + std::ptrdiff_t(FIndex), FSteps.end());
    if (!step.mergeKey.isEmpty() && !FSteps.empty() && FSteps.back().mergeKey == step.mergeKey &&
        FSteps.back().touched == step.touched && step.orders.empty() && FSteps.back().orders.empty() &&
        step.at - FSteps.back().at < kMergeWindow) {
        // The merged step keeps its first before image and takes the new after image, so one undo
        // returns to the value from before the whole run. FIndex already equals the size after the
        // erase.
        FSteps.back().after = std::move(step.after);
        FSteps.back().at = step.at;
        return;
    }
    FSteps.push_back(std::move(step));
    // The oldest step is dropped past kMaxSteps, and FIndex then points just past the newest.
    if (FSteps.size() > kMaxSteps)
        FSteps.pop_front();
    FIndex = FSteps.size();
}

void TEventHistory::Apply(TFDQuery& query, const TEventStep& step, bool forward) const
{
    const std::vector<TEventRecord>& target = forward ? step.after : step.before;
    InTransaction(query, [&] {
        QSqlQuery remove = Prepare(query, QStringLiteral("DELETE FROM TabEventos WHERE ID = ?"));
        // One mark for ID plus one for each column in the list.
        QStringList marks(Columns().size() + 1, QStringLiteral("?"));
        QSqlQuery write =
            Prepare(query, QStringLiteral("INSERT OR REPLACE INTO TabEventos (ID, %1) VALUES (%2)")
                               .arg(Columns().join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        for (int id : step.touched) {
            const auto record =
                std::find_if(target.begin(), target.end(), [id](const TEventRecord& r) { return r.id == id; });
            // A touched row missing from the target is deleted. A present row is written whole
            // with its own ID, so a deleted row comes back under the ID it had.
            if (record == target.end()) {
                remove.addBindValue(id);
                if (!remove.exec())
                    Fail(remove);
                continue;
            }
            write.addBindValue(id);
            for (const QVariant& value : record->columns)
                write.addBindValue(value);
            if (!write.exec())
                Fail(write);
        }
        // Order numbers are set after the rows are written.
        QSqlQuery order = Prepare(query, QStringLiteral("UPDATE TabEventos SET EvtOrder = ? WHERE ID = ?"));
        for (const TOrderMove& move : step.orders) {
            order.addBindValue(forward ? move.after : move.before);
            order.addBindValue(move.id);
            if (!order.exec())
                Fail(order);
        }
    });
}

std::vector<int> TEventHistory::Undo(TFDQuery& query)
{
    if (!CanUndo())
        return {};
    const TEventStep& step = FSteps[FIndex - 1];
    // FIndex moves only after Apply returns, so a TDataError leaves the index unchanged.
    Apply(query, step, false);
    --FIndex;
    std::vector<int> shown;
    // The before records are exactly the touched rows that exist once the step is undone.
    for (const TEventRecord& record : step.before)
        shown.push_back(record.id);
    return shown;
}

std::vector<int> TEventHistory::Redo(TFDQuery& query)
{
    if (!CanRedo())
        return {};
    const TEventStep& step = FSteps[FIndex];
    Apply(query, step, true);
    ++FIndex;
    std::vector<int> shown;
    for (const TEventRecord& record : step.after)
        shown.push_back(record.id);
    return shown;
}

void TEventHistory::Clear()
{
    FSteps.clear();
    FIndex = 0;
}
