#include "firmware/logmemo.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace {
// Past this many new lines at once, writing the whole log anew is cheaper than
// appending to a full one, which drops a line from its top for each line added.
constexpr std::size_t kRewriteLines = 100;

QString Omitted(qint64 lines)
{
    return QStringLiteral("[… %1 linhas omitidas]").arg(lines);
}
} // namespace

TLogMemo::TLogMemo(QPlainTextEdit* memo) : QObject(memo), FMemo(memo)
{
    FMemo->setMaximumBlockCount(kMaxLines);
    FGather.setSingleShot(true);
    FGather.setInterval(kGatherMs);
    connect(&FGather, &QTimer::timeout, this, &TLogMemo::Flush);
}

QString TLogMemo::Cut(const QString& line)
{
    if (line.size() <= kMaxLineChars)
        return line;
    int keep = kMaxLineChars;
    if (line.at(keep - 1).isHighSurrogate())
        --keep;
    // No length in the mark: a tool's line may reach here already cut by the runner.
    return line.left(keep) + QStringLiteral(" … [linha cortada]");
}

void TLogMemo::Append(const QString& text)
{
    Flush();
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype skip = std::max<qsizetype>(0, lines.size() - kMaxLines + 1);
    if (skip > 0)
        FPending.push_back(Omitted(skip));
    for (qsizetype i = skip; i < lines.size(); ++i)
        FPending.push_back(Cut(lines[i]));
    Show();
}

void TLogMemo::AppendSoon(const QString& line)
{
    FPending.push_back(Cut(line));
    if (FPending.size() > std::size_t(kMaxLines)) {
        FPending.pop_front();
        ++FDropped;
    }
    // A line after a quiet spell shows at once; those that follow it within
    // kGatherMs wait for the next refresh, together.
    if (!FGather.isActive())
        Flush();
}

void TLogMemo::Flush()
{
    if (FPending.empty()) {
        FGather.stop();
        return;
    }
    if (FDropped > 0)
        FPending.push_front(Omitted(FDropped));
    FDropped = 0;
    Show();
    FGather.start();
}

// Moves the gathered lines into the log.
void TLogMemo::Show()
{
    const bool rewrite = FPending.size() > kRewriteLines;
    QStringList added;
    for (QString& line : FPending) {
        if (!rewrite)
            added << line;
        FShown.push_back(std::move(line));
    }
    FPending.clear();
    while (FShown.size() > std::size_t(kMaxLines))
        FShown.pop_front();
    if (rewrite)
        FMemo->setPlainText(QStringList(FShown.begin(), FShown.end()).join(QLatin1Char('\n')));
    else
        FMemo->appendPlainText(added.join(QLatin1Char('\n')));
    FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

void TLogMemo::Clear()
{
    FGather.stop();
    FPending.clear();
    FShown.clear();
    FDropped = 0;
    FMemo->clear();
}

QStringList TLogMemo::Lines()
{
    if (!FPending.empty())
        Flush();
    return QStringList(FShown.begin(), FShown.end());
}
