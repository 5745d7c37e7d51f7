#pragma once

#include <QByteArray>
#include <QSize>

// What a JPEG's markers say before any pixel is decoded: the frame's kind and size,
// the Adobe transform flag of CMYK files and the EXIF orientation.
struct JpegMarkers {
    bool isJpeg = false;       // starts with SOI
    bool hasFrame = false;     // a start-of-frame marker was found
    bool progressive = false;
    bool lossless = false;
    bool arithmetic = false;
    int precision = 0;         // bits per sample
    int components = 0;
    QSize size;
    bool adobe = false;        // APP14 "Adobe": CMYK samples are stored inverted
    int orientation = 1;       // EXIF 1..8; 1 when absent or unreadable
    int scans = 0;             // start-of-scan markers after the frame header
    bool ended = false;        // an end-of-image marker follows the frame (a cut file has none)
};

// Reads the markers up to the first start-of-frame (and every APP marker before it).
// Never reads past the buffer, whatever the lengths claim.
JpegMarkers readJpegMarkers(const QByteArray &bytes);

// EXIF orientation (1..8) from the TIFF structure inside an APP1 "Exif" payload.
int exifOrientation(const char *tiff, qsizetype length);
