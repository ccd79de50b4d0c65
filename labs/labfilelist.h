#pragma once
// The file page of a lab: its files, the name editor that makes a new one, and lab
// packs in and out.
#include "labs/labpanels.h"
#include "labs/labsession.h"

#include <QObject>
#include <functional>
#include <vector>

class TLabFileList : public QObject {
    Q_OBJECT
public:
    struct TShell {
        // A file was chosen: its event page opens.
        std::function<void(int fileId, const QString& name)> OpenFile;
        // The menu page (the page-change action of the window).
        std::function<void()> ChangeTabMenu;
    };

    TLabFileList(TLabSession& session, const TLabFilesPage& page, TShell shell, QObject* parent);

    QWidget* Page() const { return FPage.TabLabFiles; }
    bool IsMngLabFile() const { return FIsMngLabFile; }
    void ShowLabFileEditor(bool show);
    void BtAddLabFileClick();
    void BtLabFileSaveClick();
    void LoadLabFiles(enZvoraContext t);
    void LVLabFilesItemClickEx(int fileId);
    // The "Excluir" of a file item: asks first, then deletes that file and its events.
    void LVLabFilesDeleteItem(int fileId);
    // Every file of the lab to a pack, or a pack's files added to the lab (all or none).
    void BtLabExportClick();
    void BtLabImportClick();
    // False, with the reason shown, when the pack cannot be read or is refused.
    bool ImportPack(const QString& path);
    // The keyboard goes to the list of files.
    void FocusList();

private:
    void Bind();

    TLabSession& FSession;
    TLabFilesPage FPage;
    TShell FShell;
    bool FIsMngLabFile = false;
};

// The path the user picks for a pack named after `name`; empty when cancelled.
QString AskPackSavePath(QWidget* parent, const QString& name);
// Writes the lab's files to the pack at `path` and says where it went; false, with the
// reason shown, when it could not be written.
bool ExportLabPack(const TLabSession& session, const QString& path, const std::vector<int>& fileIds);
