/*
 * Manages the list of lab files of the open lab: it creates a named file, deletes one after
 * asking, opens one through the shell, and exports or imports JSON lab packs. AskPackSavePath and
 * ExportLabPack are free functions shared with the event page's one-file export. Each store change
 * is followed by LoadLabFiles, which reads the list again, and the handlers connected in Bind run
 * inside FSession.Guard. While the name editor is open, ShowLabFileEditor locks the navigation,
 * import and export.
 */
#include "labs/labfilelist.h"

#include "labs/lablists.h"
#include "labs/labpack.h"
#include "labs/labstore.h"
#include "storage/dataerror.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString kCannotCreate = QStringLiteral("Não foi possível criar arquivo.");
const QString kNameNeeded = QStringLiteral("Digite um nome para o arquivo.");
const QString kPackFilter = QStringLiteral("Pacotes de laboratório (*.json)");

// A file name made of a lab file's name: no separators or characters file systems refuse.
QString PackFileName(const QString& name)
{
    QString clean = name;
    for (QChar& c : clean)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return clean + QStringLiteral(".json");
}

QString Documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
} // namespace

// The dialog opens in the user's documents folder with the suggested name. It gives an empty path
// on cancel, which callers check.
QString AskPackSavePath(QWidget* parent, const QString& name)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar pacote"),
                                        Documents() + QLatin1Char('/') + PackFileName(name), kPackFilter);
}

// Shows the outcome in either case and returns whether the pack was saved.
bool ExportLabPack(const TLabSession& session, const QString& path, const std::vector<int>& fileIds)
{
    const QByteArray pack = LabPack::Export(session.Query(), session.LabType(), fileIds);
    // Written whole or not at all: a pack cut short would be refused later.
    QSaveFile file(path);
    // Any failure (opening, a short write, or the final commit) stops the save; the target path is
    // replaced only when commit succeeds.
    if (!file.open(QIODevice::WriteOnly) || file.write(pack) != pack.size() || !file.commit()) {
        session.Show(QStringLiteral("Não foi possível gravar o pacote: ") + file.errorString());
        return false;
    }
    session.Show(QStringLiteral("Pacote salvo em %1.").arg(QDir::toNativeSeparators(path)));
    return true;
}

TLabFileList::TLabFileList(TLabSession& session, const TLabFilesPage& page, TShell shell, QObject* parent)
    : QObject(parent), FSession(session), FPage(page), FShell(std::move(shell))
{
    Bind();
}

void TLabFileList::Bind()
{
    const auto guarded = [this](auto work) { return [this, work] { FSession.Guard(work); }; };
    connect(FPage.BtAddLabFile, &QPushButton::clicked, this, guarded([this] { BtAddLabFileClick(); }));
    connect(FPage.BtLabFileSave, &QPushButton::clicked, this, guarded([this] { BtLabFileSaveClick(); }));
    connect(FPage.EdLabFileName, &QLineEdit::returnPressed, this, guarded([this] { BtLabFileSaveClick(); }));
    connect(FPage.BtLabImport, &QPushButton::clicked, this, guarded([this] { BtLabImportClick(); }));
    connect(FPage.BtLabExport, &QPushButton::clicked, this, guarded([this] { BtLabExportClick(); }));
    connect(FPage.LVLabFiles, &TLabListView::RowActionTriggered, this, [this](int id, TLabRowAction action) {
        FSession.Guard([this, id, action] {
            if (action == TLabRowAction::Open)
                LVLabFilesItemClickEx(id);
            else if (action == TLabRowAction::Delete)
                LVLabFilesDeleteItem(id);
        });
    });
}

void TLabFileList::FocusList()
{
    FPage.LVLabFiles->setFocus();
}

// While the name editor is open, navigation, import and export are disabled, and FIsMngLabFile
// says so.
void TLabFileList::ShowLabFileEditor(bool show)
{
    FPage.LayoutLabFile->setVisible(show);
    FPage.LayoutLabFilesNav->setEnabled(!show);
    FPage.BtLabImport->setEnabled(!show);
    FPage.BtLabExport->setEnabled(!show);
    FIsMngLabFile = show;
    if (show)
        FPage.EdLabFileName->setFocus();
    else if (FPage.EdLabFileName->hasFocus())
        FocusList(); // the keyboard goes on in the list the editor came from
}

void TLabFileList::BtAddLabFileClick()
{
    FPage.EdLabFileName->clear();
    ShowLabFileEditor(true);
}

void TLabFileList::BtLabFileSaveClick()
{
    // A name that is empty after cleaning is refused.
    const QString name = LabStore::CleanFileName(FPage.EdLabFileName->text());
    if (name.isEmpty()) {
        // Nothing is stored: a file without a name could not be told from the others.
        FSession.Show(kNameNeeded);
        FPage.EdLabFileName->setFocus();
        return;
    }
    int id = 0;
    QString reason;
    // Only TDataError is caught; its message is added to the one shown.
    try {
        id = LabStore::CreateLabFile(FSession.Query(), FSession.LabType(), name);
    } catch (const TDataError& e) {
        reason = e.Message();
    }
    if (id <= 0) {
        // The store's own words help whoever looks after the computer.
        FSession.Show(reason.isEmpty() ? kCannotCreate : kCannotCreate + QLatin1Char('\n') + reason);
        // On failure the shell's ChangeTabMenu callback runs, and the editor stays open.
        if (FShell.ChangeTabMenu)
            FShell.ChangeTabMenu();
        return;
    }
    // The new file becomes the session's file before the list is read again.
    FSession.SetFileId(id);
    ShowLabFileEditor(false);
    LoadLabFiles(FSession.LabType());
}

void TLabFileList::LoadLabFiles(enZvoraContext t)
{
    TLabListView* list = FPage.LVLabFiles;
    std::vector<TLabListRow> rows;
    // If the read fails, the list is emptied before the error goes on.
    try {
        rows = LabStore::ReadLabFiles(FSession.Query(), t);
    } catch (...) {
        list->Model()->SetRows({});
        throw;
    }
    list->Model()->SetRows(std::move(rows));
}

void TLabFileList::LVLabFilesItemClickEx(int fileId)
{
    const TLabListModel* files = FPage.LVLabFiles->Model();
    const int row = files->RowOfId(fileId);
    // Only a listed file opens; its row text is handed to the shell as the name.
    if (fileId <= 0 || row < 0)
        return;
    if (FShell.OpenFile)
        FShell.OpenFile(fileId, files->Rows()[std::size_t(row)].text);
}

void TLabFileList::LVLabFilesDeleteItem(int fileId)
{
    const TLabListModel* files = FPage.LVLabFiles->Model();
    const int row = files->RowOfId(fileId);
    // For an id not in the list, the question shows an empty name.
    const QString name = row >= 0 ? files->Rows()[std::size_t(row)].text : QString();
    // A file holds a student's work: nothing goes without a yes.
    if (!FSession.Confirm(QStringLiteral("Excluir o arquivo \"%1\"?").arg(name)))
        return;
    try {
        LabStore::DeleteLabFile(FSession.Query(), fileId);
    } catch (...) {
        // On failure the list is read again, so it matches the store, before the error goes on.
        LoadLabFiles(FSession.LabType());
        throw;
    }
    LoadLabFiles(FSession.LabType());
}

void TLabFileList::BtLabExportClick()
{
    std::vector<int> ids;
    // Exports every file in the list's model, not a fresh read from the store.
    for (const TLabListRow& row : FPage.LVLabFiles->Model()->Rows())
        ids.push_back(row.id);
    if (ids.empty()) {
        FSession.Show(QStringLiteral("Este laboratório ainda não tem arquivos para exportar."));
        return;
    }
    const QString path = AskPackSavePath(FPage.TabLabFiles->window(),
                                         QStringLiteral("Laboratório de ") + LabPack::LabName(FSession.LabType()));
    if (!path.isEmpty())
        ExportLabPack(FSession, path, ids);
}

void TLabFileList::BtLabImportClick()
{
    const QString path =
        QFileDialog::getOpenFileName(FPage.TabLabFiles->window(), QStringLiteral("Importar pacote"), Documents(),
                                     kPackFilter + QStringLiteral(";;Todos os arquivos (*)"));
    if (!path.isEmpty())
        ImportPack(path);
}

bool TLabFileList::ImportPack(const QString& path)
{
    QByteArray bytes;
    QString reason;
    std::vector<LabPack::TFile> files;
    // The file is read, then parsed against the open lab's type. The first failure's reason is
    // shown, and nothing is imported.
    if (!LabPack::ReadFile(path, bytes, reason) || !LabPack::Parse(bytes, FSession.LabType(), files, reason)) {
        FSession.Show(reason);
        return false;
    }
    const std::vector<int> ids = LabPack::Import(FSession.Query(), FSession.LabType(), files);
    LoadLabFiles(FSession.LabType());
    if (!ids.empty())
        FPage.LVLabFiles->SelectId(ids.front());
    FocusList();
    // One file gets the singular message; any other count, 0 included, gets the plural, such as "3
    // arquivos importados."
    FSession.Show(ids.size() == 1 ? QStringLiteral("1 arquivo importado.")
                                  : QStringLiteral("%1 arquivos importados.").arg(ids.size()));
    return true;
}
