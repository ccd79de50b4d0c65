// Process entry: the main window, then the data module; the window shows once both exist.
#include "app/fmain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));

    TMainDeps deps;
    TFMain FMain(std::move(deps));
    FMain.show();
    return app.exec();
}
