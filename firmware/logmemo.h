#pragma once
// The firmware window's log: plain text only, at most kMaxLines lines, each cut
// past kMaxLineChars with a mark that it was cut. A flood of lines (a tool's
// output) is gathered and shown once a frame, keeping only the newest, so the
// window keeps up with any amount of output. User-interface thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>

class QPlainTextEdit;

class TLogMemo : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;
    static constexpr int kMaxLineChars = 1000;
    static constexpr int kGatherMs = 16; // a frame of the screen

    explicit TLogMemo(QPlainTextEdit* memo);

    // Every line of `text`, now, after whatever was gathered before it.
    void Append(const QString& text);
    // One line, shown with the others that come within kGatherMs.
    void AppendSoon(const QString& line);
    void Clear();
    // What the log shows, gathered lines included.
    QStringList Lines();

    // The line as the log shows it: cut to kMaxLineChars, with the mark.
    static QString Cut(const QString& line);

private:
    void Flush();
    void Show();

    QPlainTextEdit* FMemo;
    QTimer FGather;
    std::deque<QString> FShown; // what the memo holds, line by line
    std::deque<QString> FPending; // gathered, not shown yet
    qint64 FDropped = 0; // gathered lines that were pushed out before they were shown
};
