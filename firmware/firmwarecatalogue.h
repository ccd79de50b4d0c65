#pragma once
// The firmware catalogue check: asks the maker's catalogue which firmware files
// exist, downloads each into "Firmwares" and records one row per board model in
// TabFirmwares. Runs whole on the thread that calls Run, with its own query.
#include "firmware/firmwareentry.h"
#include "firmware/frmrest.h"
#include "firmware/nethttp.h"

#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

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

class TFirmwareCatalogue {
public:
    TFirmwareCatalogue(TDMdatabase* data, TFrmREST& rest, TNetHTTP& http, TCatalogueSite site, TCatalogueView view,
                       qint64 maxFileBytes = kFirmwareRoom);

    // One whole check; failures end up in the log or the message box, never
    // raised. Takes and frees its own query on the calling thread.
    void Run();
    // Any thread: the check under way stops at its next step and tells nothing.
    void Cancel();

    void FirmwaresResponse(const QJsonValue& value, int code);
    void DownloadFirmware(TFDQuery& query, const TZMFirmwares& entry, const QString& localPath,
                          const QByteArray& sha256);

    // The file name of an address, when it is one that may be written under
    // "Firmwares" (a plain name); empty otherwise.
    static QString SafeFileName(const QString& address);

private:
    void Report(TFDQuery& query);

    TDMdatabase* FData;
    TFrmREST& FREST;
    TNetHTTP& FHTTP;
    TCatalogueSite FSite;
    TCatalogueView FView;
    qint64 FMaxFileBytes;
    TFDQuery* Fqry = nullptr; // the running check's own
    std::atomic<bool> FCancelled{false};
    bool FAnswered = false;
};
