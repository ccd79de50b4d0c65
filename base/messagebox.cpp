#include "base/messagebox.h"

#include <cstdio>

void TReportedMessageBox::ShowMessage(const QString& text)
{
    const QByteArray line = QByteArrayLiteral("Zelvora: ") + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (FHeld || !FWaiting.isEmpty()) {
        FWaiting.append(text);
        return;
    }
    FShown.ShowMessage(text);
}

void TReportedMessageBox::Release()
{
    if (!FHeld)
        return;
    FHeld = false;
    // A box shown here runs its own event loop; a message told meanwhile queues
    // behind the waiting ones, so each is taken off only once it has been shown.
    while (!FWaiting.isEmpty()) {
        FShown.ShowMessage(FWaiting.first());
        FWaiting.removeFirst();
    }
}
