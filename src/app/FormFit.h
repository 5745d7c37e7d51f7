#pragma once

#include <QFontMetrics>
#include <QLabel>

// Fixed layouts are drawn for a narrow 8-point system font. Where the
// platform's font is wider, a label keeps its place and takes a smaller font
// instead of running under its neighbour.
inline void fitLabel(QLabel *label, int width, qreal minimumPointSize = 6.0)
{
    QFont font = label->font();
    while (QFontMetrics(font).horizontalAdvance(label->text()) > width && font.pointSizeF() > minimumPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
    label->resize(width, label->height());
}
