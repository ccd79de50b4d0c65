/*
 * Reads the command line for only the help and version options and turns it into an action: print
 * text, fail with a message, or run. Unknown options and positional arguments fail only when
 * toolkitOptionsTaken is true, so an earlier pass, before the toolkit strips its own options,
 * accepts them.
 */
#include "app/commandline.h"

#include "base/appversion.h"

#include <QCommandLineParser>

namespace {
const QString kProgram = QStringLiteral("zelvora");

QString HelpText(const QList<QCommandLineOption>& options)
{
    QStringList names;
    for (const QCommandLineOption& option : options) {
        QStringList spelled;
        for (const QString& name : option.names())
            spelled.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        names.append(spelled.join(QStringLiteral(", ")));
    }
    // The longest joined name sets a common column for every description; here "-v, --version" at
    // 13 characters, so "-h, --help" is padded from 10.
    qsizetype width = 0;
    for (const QString& name : names)
        width = std::max(width, name.size());
    QString text = QStringLiteral("Uso: %1 [opções]\n\n"
                                  "Zelvora, o programa do kit de robótica educacional Zelvora: dirija o carrinho, "
                                  "programe melodias, luzes e rotas e atualize o firmware do kit.\n\n"
                                  "Opções:\n")
                       .arg(kProgram);
    for (qsizetype i = 0; i < options.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(names[i].leftJustified(width), options[i].description());
    return text;
}
} // namespace

TCommandLine ReadCommandLine(const QStringList& arguments, bool toolkitOptionsTaken)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Mostra esta ajuda e sai."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Mostra a versão do Zelvora e sai."));
    QCommandLineParser parser;
    parser.addOption(help);
    parser.addOption(version);
    // The result is kept for later: help and version are checked first, so they win over any parse
    // error.
    const bool known = parser.parse(arguments);

    TCommandLine line;
    if (parser.isSet(help)) {
        line.action = TCommandLine::PRINT;
        line.output = HelpText({help, version});
    } else if (parser.isSet(version)) {
        line.action = TCommandLine::PRINT;
        line.output = QStringLiteral("Zelvora %1\n").arg(GetAppVersion());
    } else if (!toolkitOptionsTaken) {
        return line;
    } else if (!known || !parser.unknownOptionNames().isEmpty()) {
        // value(0) gives an empty name when the parse failed without naming an unknown option.
        const QString name = parser.unknownOptionNames().value(0);
        line.action = TCommandLine::FAIL;
        line.error = QStringLiteral("%1: opção desconhecida: %2%3\n")
                         .arg(kProgram, name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    } else if (!parser.positionalArguments().isEmpty()) {
        line.action = TCommandLine::FAIL;
        line.error =
            QStringLiteral("%1: argumento inesperado: %2\n").arg(kProgram, parser.positionalArguments().first());
    }
    // Every failure ends with a pointer to --help; ExitCode then gives 2.
    if (line.action == TCommandLine::FAIL)
        line.error += QStringLiteral("Use %1 --help para ver as opções.\n").arg(kProgram);
    return line;
}
