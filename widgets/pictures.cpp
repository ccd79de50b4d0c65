#include "widgets/pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon PictureIcon(const QString& path, QSize size)
{
    // Reading an SVG is most of its cost, and Qt's icon engine reads each file
    // again for every size and mode it is asked for: read once, keep the pixels.
    // Pictures are asked for on the user-interface thread only.
    static QHash<QString, QIcon> drawn;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = QStringLiteral("%1@%2x%3*%4").arg(path).arg(size.width()).arg(size.height()).arg(ratio);
    const auto found = drawn.constFind(key);
    if (found != drawn.constEnd())
        return *found;

    QIcon icon;
    QSvgRenderer renderer(path);
    QSize fitted = renderer.isValid() ? renderer.defaultSize() : QSize();
    if (!fitted.isEmpty()) {
        fitted.scale(size * ratio, Qt::KeepAspectRatio);
        QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    drawn.insert(key, icon);
    return icon;
}
