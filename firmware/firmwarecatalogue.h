#pragma once
// The firmware catalogue check: asks the maker's catalogue which firmware files
// exist, downloads each into "Firmwares" and records one row per board model in
// TabFirmwares. Runs whole on the thread that calls Run, with its own query.
//
// A file and its row change so that a crash at any moment leaves, after the
// next start's recovery, every row naming a file that holds exactly the bytes of
// that row's digest: the download is made durable under a hidden name, the row
// is committed, and only then the file takes its name.
#include "firmware/firmwareentry.h"
#include "firmware/frmrest.h"
#include "firmware/nethttp.h"

#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QTemporaryFile;
class TDMdatabase;
class TFDQuery;

// The maker's catalogue, fixed when the program is built.
QUrl CatalogueURL();

// The firmware's room in the module's flash: from 0x01000 up to the blank
// image written at 0x7E000.
inline constexpr qint64 kFirmwareRoom = 0x7E000 - 0x01000;

// Where the catalogue lives and whom its certificates must chain to.
struct TCatalogueSite {
    QUrl url = CatalogueURL();
    QList<QSslCertificate> trusted; // empty: the system's authorities
};

// What the check does to its window; each may be called from the check's thread.
struct TCatalogueView {
    std::function<void(const QString&)> UpdateMemo;
    std::function<void()> ClearMemo;
    std::function<void(const QString&)> ShowMessageFmw;
    std::function<void(bool)> SetRecordEnabled;
    std::function<void(const QString&)> Progress; // the busy overlay's text
    std::function<void()> HideLoading; // before a message box, so the box is not under it
};

inline const QString kCatalogueUnreachable = QStringLiteral("Erro ao comunicar com o servidor");
inline const QString kCatalogueUnread = QStringLiteral("Não foi possível ler o catálogo de firmwares.");
inline const QString kNoFirmware = QStringLiteral("Nenhum arquivo de firmware disponível");

// The points between the steps that put a downloaded file and its row in place.
enum class TSwapStep {
    Fetched, // the whole body lies, synced, in a temporary file
    Staged, // under its hidden staging name, beside the place it goes to
    RowCommitted, // the row names the file and holds its digest
    Placed, // the file has its name
};

class TFirmwareCatalogue {
public:
    TFirmwareCatalogue(TDMdatabase* data, TFrmREST& rest, TNetHTTP& http, TCatalogueSite site, TCatalogueView view,
                       qint64 maxFileBytes = kFirmwareRoom);
    ~TFirmwareCatalogue();

    // One whole check; failures end up in the log or the message box, never
    // raised. Takes and frees its own query on the calling thread.
    void Run();
    // Any thread: the check under way stops at its next step and tells nothing.
    void Cancel();

    void FirmwaresResponse(const QJsonValue& value, int code);
    void DownloadFirmware(TFDQuery& query, const TZMFirmwares& entry, const QString& localPath);

    // Called after each step of putting a file in place (tests pause there).
    void SetStepHook(std::function<void(TSwapStep)> hook) { FStepHook = std::move(hook); }

    // The file name of an address, when it is one that may be written under
    // "Firmwares" (a plain name); empty otherwise.
    static QString SafeFileName(const QString& address);
    // Finishes or undoes what a check that stopped half-way left in `firmwaresDir`,
    // by the digests the rows hold: a staged file whose row was committed takes
    // its name, every other leftover of a download goes.
    static void Recover(TFDQuery& query, const QString& firmwaresDir);
    // Empty when `path` holds exactly the bytes of the entry's digest; otherwise
    // the line that tells the user why it may not be written to the kit.
    static QString StoredFileProblem(const QString& path, const QString& shownName, const TZMFirmwares& entry);

private:
    struct TFetched;
    void TakeEntry(TFDQuery& query, const QJsonValue& element);
    QString Refusal(TFDQuery& query, const TZMFirmwares& entry, const QString& name) const;
    std::unique_ptr<TFetched> FetchToTemporary(const TZMFirmwares& entry, const QString& target);
    void CommitFileAndRow(TFDQuery& query, const TZMFirmwares& entry, QTemporaryFile& part, const QString& target);
    void Step(TSwapStep step) const;
    void Report(TFDQuery& query);

    TDMdatabase* FData;
    TFrmREST& FREST;
    TNetHTTP& FHTTP;
    TCatalogueSite FSite;
    TCatalogueView FView;
    qint64 FMaxFileBytes;
    std::function<void(TSwapStep)> FStepHook;
    TFDQuery* Fqry = nullptr; // the running check's own
    std::atomic<bool> FCancelled{false};
    bool FAnswered = false;
    QString FLocalFailure; // the first file that could not be written in this check
};
