#pragma once

#include <QImage>
#include <QSize>

// Shrinks a picture by averaging the area each new pixel covers, one axis at a
// time: the filter of Qt's smooth scaling. Grey pages (most scans) are shrunk
// here on the calling thread in their own format, which for a small page costs
// a third of Qt's way (it converts, and hands the rows to its thread pool).
// Other formats, a size larger than the picture on either axis, and shrinking
// by more than three times go to Qt.
QImage areaShrunk(const QImage &image, const QSize &to);
