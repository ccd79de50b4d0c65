// A minimal Qt Widgets window of the main window's size with one line of text
// (any window with text pays for loading the font database), leaving once painted.
#include "firstpaint.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TQuitAfterFirstPaint quit;
    QWidget window;
    window.resize(358, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Zelvora"), &window));
    window.show();
    return app.exec();
}
