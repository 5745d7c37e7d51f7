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

// A label pinned by its right edge (the page number in the picture's corner):
// it grows to the left to show its whole text and never shrinks below the
// width it was drawn with.
inline void setTextFromRightEdge(QLabel *label, const QString &text)
{
    const char *const drawnWidth = "kelvraDrawnWidth";
    if (!label->property(drawnWidth).isValid())
        label->setProperty(drawnWidth, label->width());
    label->setText(text);
    const int right = label->geometry().right();
    const int width = qMax(label->property(drawnWidth).toInt(), label->sizeHint().width() + 6);
    label->setGeometry(right - width + 1, label->y(), width, label->height());
}
