// The application exactly as it starts, leaving once its main window is painted.
#include "app/composition.h"
#include "firstpaint.h"

#include <QDir>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    TQuitAfterFirstPaint quit;
    TApplicationParts parts = ComposeApplication(QDir::currentPath());
    parts.FMain->show();
    return app.exec();
}
