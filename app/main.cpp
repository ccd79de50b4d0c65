// Process entry: no arguments, no settings; the working directory is the current one.
#include "app/composition.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    TApplicationParts parts = ComposeApplication();
    parts.FMain->show();
    return app.exec();
}
