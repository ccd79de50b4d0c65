#include "widgets/pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <memory>
#include <mutex>

namespace {

// Pictures drawn ahead on another thread, by path and size in device pixels;
// each is taken once by the engine that first paints it.
std::mutex gAheadLock;
QHash<QString, QImage> gAhead;

QString AheadKey(const QString& path, QSize size)
{
    return QStringLiteral("%1|%2x%3").arg(path).arg(size.width()).arg(size.height());
}

QImage DrawImage(QSvgRenderer& renderer, QSize size)
{
    if (!renderer.isValid())
        return {};
    QSize fitted = renderer.defaultSize();
    fitted.scale(size, Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return {};
    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Qt's own SVG icon engine reads the file again for every size and mode it
// draws, and up front to check it; this one reads it once, at the first paint.
class TPictureEngine : public QIconEngine {
public:
    explicit TPictureEngine(QString path) : FPath(std::move(path)) {}

    QIconEngine* clone() const override { return new TPictureEngine(*this); }
    QString key() const override { return QStringLiteral("TPictureEngine"); }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        QSize size = rect.size();
        if (painter->device())
            size *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(size, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const quint64 key = (quint64(quint32(size.width())) << 32) | (quint64(quint16(size.height())) << 8) |
                            (quint64(mode) << 1) | quint64(state);
        const auto found = FDrawn.constFind(key);
        if (found != FDrawn.constEnd())
            return *found;
        QPixmap drawn = mode == QIcon::Normal ? Draw(size) : pixmap(size, QIcon::Normal, state);
        if (mode != QIcon::Normal && !drawn.isNull()) {
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            if (!generated.isNull())
                drawn = generated;
        }
        FDrawn.insert(key, drawn);
        return drawn;
    }

private:
    QPixmap Draw(const QSize& size)
    {
        {
            std::lock_guard lock(gAheadLock);
            const QImage ahead = gAhead.take(AheadKey(FPath, size));
            if (!ahead.isNull())
                return QPixmap::fromImage(ahead);
        }
        if (!FRenderer)
            FRenderer = std::make_shared<QSvgRenderer>(FPath);
        return QPixmap::fromImage(DrawImage(*FRenderer, size));
    }

    QString FPath;
    std::shared_ptr<QSvgRenderer> FRenderer;
    QHash<quint64, QPixmap> FDrawn;
};

} // namespace

QIcon PictureIcon(const QString& path)
{
    // One engine per picture, so two places showing it share what was drawn.
    // Pictures are asked for on the user-interface thread only.
    static QHash<QString, QIcon> pictures;
    const auto found = pictures.constFind(path);
    if (found != pictures.constEnd())
        return *found;
    const QIcon icon(new TPictureEngine(path));
    pictures.insert(path, icon);
    return icon;
}

void DrawPicturesAhead(const QList<TPictureAhead>& pictures, qreal ratio)
{
    for (const TPictureAhead& picture : pictures) {
        const QSize size = picture.size * ratio;
        {
            std::lock_guard lock(gAheadLock);
            if (gAhead.contains(AheadKey(picture.path, size)))
                continue;
        }
        QSvgRenderer renderer(picture.path);
        const QImage image = DrawImage(renderer, size);
        std::lock_guard lock(gAheadLock);
        gAhead.insert(AheadKey(picture.path, size), image);
    }
}
