#pragma once
// The one way to group changes: what `work` does through `query` (and anything
// else on its connection) is committed together, or undone together when `work`
// raises. The query is closed on failure and the error goes on to the caller.
#include "storage/dataerror.h"
#include "storage/fdquery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <type_traits>

template <class Work>
auto InTransaction(TFDQuery& query, Work&& work) -> decltype(work())
{
    QSqlDatabase db = query.Connection();
    const auto fail = [&db] { throw TDataError(QStringLiteral("Erro no banco de dados: ") + db.lastError().text()); };
    if (!db.transaction())
        fail();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (!db.commit())
                fail();
        } else {
            auto result = work();
            if (!db.commit())
                fail();
            return result;
        }
    } catch (...) {
        query.Close();
        db.rollback();
        throw;
    }
}
