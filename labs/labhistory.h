#pragma once
// Undo and redo of the changes to one file's event list. A step keeps the rows a
// change touched, as they were before and after it, and the order numbers it moved;
// undoing writes the rows and numbers back in one transaction, so the store shows
// exactly the rows and order numbers it showed before. Failures raise TDataError and
// leave both the store and the history where they were.
#include <QString>
#include <QVariant>
#include <chrono>
#include <deque>
#include <vector>

class TFDQuery;

// Every column of one TabEventos row, as stored (nulls kept).
struct TEventRecord {
    int id = 0;
    std::vector<QVariant> columns; // in the order of TEventHistory's column list
};

// A row's order number before and after a step, for rows the step did not otherwise change.
struct TOrderMove {
    int id = 0;
    QVariant before;
    QVariant after;
};

struct TEventStep {
    int fileId = 0;
    std::vector<int> touched; // rows written or deleted whole
    std::vector<TEventRecord> before; // of the touched rows that existed before
    std::vector<TEventRecord> after; // of the touched rows that exist after
    std::vector<TOrderMove> orders; // the other rows whose number changed
    QString mergeKey; // one setting of one event, typed in a run of changes
    std::chrono::steady_clock::time_point at;
};

class TEventHistory {
public:
    // Taken before a change: the rows it may rewrite or delete, and every order number.
    struct TPending {
        int fileId = 0;
        std::vector<int> touched;
        std::vector<TEventRecord> before;
        std::vector<std::pair<int, QVariant>> orders;
        QString mergeKey;
    };

    // `mergeKey`: changes with the same key that follow each other quickly are one step.
    TPending Begin(TFDQuery& query, int fileId, std::vector<int> touched, const QString& mergeKey = {}) const;
    // After the change succeeded: what it did becomes the newest step; rows new since
    // Begin count as touched. Steps undone before are dropped.
    void Commit(TFDQuery& query, TPending pending);

    bool CanUndo() const { return FIndex > 0; }
    bool CanRedo() const { return FIndex < FSteps.size(); }
    // Each returns the rows the step touched that exist afterwards (to show them).
    std::vector<int> Undo(TFDQuery& query);
    std::vector<int> Redo(TFDQuery& query);
    void Clear();

    // How many steps are kept; the oldest go first.
    static constexpr std::size_t kMaxSteps = 200;

private:
    void Apply(TFDQuery& query, const TEventStep& step, bool forward) const;

    std::deque<TEventStep> FSteps;
    std::size_t FIndex = 0; // steps before it are done
};
