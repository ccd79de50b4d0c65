// Catalogue figures against the loopback HTTPS test server: a 50 MB firmware
// download beside curl fetching the same file from the same server in the same
// run, the memory the download adds beside the process at rest, and a whole
// check of three 400 KB entries from the window's show to its last log line.

#include "base/messagebox.h"
#include "firmware/frmfirmware.h"
#include "firmware/nethttp.h"
#include "httpspeer.h"
#include "storage/dmdatabase.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

namespace {
// Fifty 1 MiB blocks make the 50 MiB file; the download below is capped at twice this, so a whole
// transfer never reaches the cap.
constexpr qint64 kBig = 50LL * 1024 * 1024;

// Messages are dropped, so no modal box can stop the timed check.
class TSilentBox : public IMessageBox {
public:
    void ShowMessage(const QString&) override {}
};

// Reads the first `/proc/self/status` line that starts with `field` and turns its kB figure into
// MiB; for example "VmRSS:   204800 kB" gives 204800 / 1024 = 200.0. It gives 0 if the field is
// absent.
double StatusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Writing "5" to `clear_refs` resets the kernel's peak resident size (VmHWM) to the current size,
// so the peak read after the download is not an earlier one.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// For example, 52428800 bytes in 500000000 ns is 50 MiB over 0.5 s, so 100.0; a zero or negative
// time gives 0 rather than a division by zero.
double MbPerSecond(qint64 bytes, qint64 ns)
{
    return ns > 0 ? (double(bytes) / (1024.0 * 1024.0)) / (double(ns) / 1e9) : 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    THttpsPeer peer;
    if (!peer.Ok()) {
        std::fprintf(stderr, "no https peer\n");
        return 1;
    }
    QTemporaryDir out;
    {
        // The block closes the file before curl warms on it, so the whole 50 MiB is on disk first.
        QFile big(peer.root + QStringLiteral("/files/big.bin"));
        big.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, '\x5A');
        for (qint64 written = 0; written < kBig; written += block.size())
            big.write(block);
    }
    const QUrl url(peer.Url(QStringLiteral("/fw/big.bin")));

    // Warm both sides once, so neither pays for a cold page cache.
    QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--cacert"), peer.cert,
                                               QStringLiteral("-o"), QStringLiteral("/dev/null"), url.toString()});

    TNetHTTPSettings settings;
    settings.trusted = peer.Trusted();
    TNetHTTP http(settings);
    // Taken before the peak is reset, so the printed peak can be set beside the process at rest.
    const double rest = StatusMb("VmRSS:");
    ResetPeak();
    QElapsedTimer clock;
    clock.start();
    TDownload got;
    {
        QFile file(out.filePath(QStringLiteral("ours.bin")));
        file.open(QIODevice::WriteOnly);
        got = http.Get(url, file, kBig * 2);
    }
    const qint64 oursNs = clock.nsecsElapsed();
    const double peak = StatusMb("VmHWM:");

    clock.restart();
    QProcess::execute(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("--cacert"), peer.cert, QStringLiteral("-o"),
                       out.filePath(QStringLiteral("curl.bin")), url.toString()});
    const qint64 curlNs = clock.nsecsElapsed();
    const qint64 curlBytes = QFileInfo(out.filePath(QStringLiteral("curl.bin"))).size();

    // An incomplete download prints 0 rather than a speed for part of the file.
    std::printf("download_mb_s=%.1f\n", got.complete ? MbPerSecond(got.bytes, oursNs) : 0.0);
    std::printf("curl_download_mb_s=%.1f\n", MbPerSecond(curlBytes, curlNs));
    std::printf("download_peak_rss_mb=%.1f\n", peak);
    std::printf("rss_at_rest_mb=%.1f\n", rest);

    // A whole check: three entries of 400 KB.
    QList<QByteArray> entries;
    for (int model : {3, 4, 5}) {
        const QString name = QStringLiteral("board%1.bin").arg(model);
        // Each entry holds 400 KB of one repeated digit, and its SHA-256 in hex goes into the
        // catalogue beside its URL.
        const QByteArray content(400 * 1024, char('0' + model));
        peer.SetFile(name, content);
        entries << QStringLiteral(
                       "{\"brd_model\":%1,\"fmw_version\":12,\"fmw_file\":\"%2\",\"fmw_date\":\"2024-05-01\","
                       "\"fmw_sha256\":\"%3\"}")
                       .arg(model)
                       .arg(peer.Url(QStringLiteral("/fw/") + name),
                            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()))
                       .toUtf8();
    }
    peer.SetCatalogue("{\"appkey\":\"" + QByteArray(kRestAppKey) + "\",\"firmwares\":[" + entries.join(',') + "]}");
    QTemporaryDir work;
    TDMdatabase data(work.path());
    data.FormCreate();
    TSilentBox box;
    TFirmwareDeps deps;
    deps.data = &data;
    deps.workDir = work.path();
    deps.messages = &box;
    deps.ports = [] { return QList<TCommPortEntry>{}; };
    deps.hasInternet = [] { return true; };
    deps.catalogue.url = QUrl(peer.CatalogueUrl());
    deps.catalogue.trusted = peer.Trusted();
    QWidget main;
    main.resize(358, 600);
    main.show();
    TFrmFirmware window(std::move(deps), &main);
    // The clock starts just before the window is shown, so the figure runs from show to the
    // check's last line.
    clock.restart();
    window.show();
    // The last line of a check starts with "Data: " after at least four lines. Events are run in
    // slices of at most 5 ms so the figure is not coarser.
    while (window.MemoLines().size() < 4 || !window.MemoLines().last().startsWith(QStringLiteral("Data: ")))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("catalogue_check_ms=%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    window.StopCheck();
    return 0;
}
