#pragma once
// The window's drawn pictures (SVG under the resources), each read and drawn
// once per size for the whole process, then handed out as a ready icon.
#include <QIcon>
#include <QSize>
#include <QString>

// The picture at `path` drawn to fit `size` (its proportions kept), as Qt's own
// SVG icons draw it; other modes (disabled, say) derive from it the same way.
QIcon PictureIcon(const QString& path, QSize size);
