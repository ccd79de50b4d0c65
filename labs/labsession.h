#pragma once
// What the parts of the lab pages share: the lab in use, the open file, the store's
// two queries and the way a handler's failure reaches the user.
#include "link/kittypes.h"

#include <QString>
#include <atomic>
#include <functional>

class IMessageBox;
class TFDQuery;

class TLabSession {
public:
    explicit TLabSession(IMessageBox& messages) : FMessages(messages) {}

    enZvoraContext LabType() const { return FLabType; }
    void SetLabType(enZvoraContext labType) { FLabType = labType; }
    // The open file (FLabFileID).
    int FileId() const { return FLabFileID; }
    void SetFileId(int fileId) { FLabFileID = fileId; }

    // The window's two lab queries, or null while there is no store.
    void SetQueries(TFDQuery* main, TFDQuery* aux);
    // The main query and the auxiliary one (a setting's write); each raises without a store.
    TFDQuery& Query() const;
    TFDQuery& AuxQuery() const;

    // Runs a handler; a failure is shown and the window stays usable.
    void Guard(const std::function<void()>& work) const;
    void Show(const QString& text) const;
    bool Confirm(const QString& text) const;

private:
    IMessageBox& FMessages;
    std::atomic<enZvoraContext> FLabType{ZVORA_RESERVED};
    int FLabFileID = 0;
    TFDQuery* FDQry = nullptr;
    TFDQuery* FDQryAux = nullptr;
};
