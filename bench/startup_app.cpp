// The application exactly as it starts, leaving as soon as its main window is shown.
#include "app/composition.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TApplicationParts parts = ComposeApplication();
    parts.FMain->show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
