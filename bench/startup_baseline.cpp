// A minimal Qt Widgets window of the main window's size, leaving once shown.
// Built twice: bare, and with one line of text (any window with text pays for
// loading the font database).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(358, 600);
#ifdef WITH_TEXT
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Zelvora"), &window));
#endif
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
