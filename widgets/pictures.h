#pragma once
// The window's drawn pictures (SVG under the resources). Each is read once, and
// only when it is first painted; every size and mode it is painted in is drawn
// once and kept.
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

// The picture at `path` as an icon, drawn to fit each size asked (its
// proportions kept) as Qt's own SVG icons draw it; other modes (disabled, say)
// derive from it the same way.
QIcon PictureIcon(const QString& path);

struct TPictureAhead {
    QString path;
    QSize size; // in the window's own units
};

// Draws these pictures now, on the calling thread (any thread), so that their
// first paint finds them drawn. `ratio` is the screen's device pixel ratio.
void DrawPicturesAhead(const QList<TPictureAhead>& pictures, qreal ratio);
