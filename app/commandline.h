#pragma once
// The command line: only --help and --version, which print and end the process.
// Nothing on it configures the program.
#include <QString>
#include <QStringList>

struct TCommandLine {
    enum TAction { RUN, PRINT, FAIL };
    TAction action = RUN;
    QString output; // for standard output (PRINT)
    QString error; // for standard error (FAIL)
    int ExitCode() const { return action == FAIL ? 2 : 0; }
};

// `arguments` with the program's name first. Before the toolkit has taken its own
// options (-platform, -style, ...) off the list, an option this program does not
// know is left for the toolkit (`toolkitOptionsTaken` false); afterwards it fails.
TCommandLine ReadCommandLine(const QStringList& arguments, bool toolkitOptionsTaken);
