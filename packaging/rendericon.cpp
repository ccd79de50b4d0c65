// Build tool: draws the program's SVG icon as the PNG sizes of the hicolor theme,
// each into OUT/NxN/apps/NAME.png.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[])
{
    // The SVG path, the output folder and at least one size are needed; exit code 2 marks wrong
    // usage, 1 an unreadable SVG or a failed write.
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s ICONE.svg PASTA TAMANHO...\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid())
        return 1;
    // completeBaseName drops only the last suffix, so "app.icon.svg" gives "app.icon".
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
    for (int i = 3; i < argc; ++i) {
        // An argument that is not a number reads as 0.
        const int size = QByteArray(argv[i]).toInt();
        // For example OUT "icons" and size 48 give the folder "icons/48x48/apps".
        const QDir dir(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1/apps").arg(size));
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // The new image's pixels are not set, so it is cleared first and parts the SVG leaves
        // uncovered stay see-through.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        // The painter is ended before the image is saved, so it no longer draws on it.
        painter.end();
        // The first size that fails stops the run; sizes written before it stay on disk.
        if (!QDir().mkpath(dir.path()) || !image.save(dir.filePath(name + QStringLiteral(".png"))))
            return 1;
    }
    return 0;
}
