#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

class QImageReader;

// The one way the program turns a stored page into pixels: the small picture, the
// viewer, printing, copying and the file dialog's preview all decode through here.
//
// JPEG goes through TurboJPEG with DCT scaling, so a page is decoded at about the
// size it is shown at; other formats go through QImageReader under the same bounds.
// The EXIF orientation is applied to the pixels only; the bytes never change.

struct PictureRequest {
    // The box the picture must fit into, in pixels, after orientation and rotation.
    // An invalid size asks for the full resolution (still within the budget).
    QSize target;
    // Extra clockwise quarter turns of the view, after the EXIF orientation.
    int quarterTurns = 0;
    // Largest picture to allocate, in bytes of 32-bit pixels. A full-resolution
    // request that does not fit is decoded at the largest reduction that does.
    qint64 budgetBytes = 160LL * 1024 * 1024;
};

struct DecodedPicture {
    QImage image;       // null when the bytes cannot be shown
    QString reason;     // why not, in Russian; empty when shown
    QSize fullSize;     // the stored picture's size after orientation and rotation, when known
    bool ok() const { return !image.isNull(); }
};
Q_DECLARE_METATYPE(DecodedPicture)

// The caption of a page that cannot be shown; the reason follows on the next line.
QString pictureFailureCaption();
// The caption and the reason, as the placeholder and messages show them.
QString pictureFailureText(const QString &reason);

// Decodes bytes for display. Never throws; refuses hostile input quickly.
DecodedPicture decodePagePicture(const QByteArray &bytes, const PictureRequest &request = {});

// How far a check of stored bytes goes (see pictureProblem).
enum class PictureCheck {
    Header,   // markers, header and bounds, and that a JPEG is whole: quick, for many files at once
    Decode,   // a JPEG is decoded too, at its smallest scale, so that damage inside it shows
};

// Why the pipeline could not show a JPEG, or an empty text when it can. Besides the
// decoder's own rules, a JPEG must be whole (its end-of-image marker present):
// a cut file is somebody's unfinished copy. Nothing larger than an eighth of the
// picture is ever decoded.
QString jpegProblem(const QByteArray &bytes, PictureCheck depth);

// The same for another format, from its header alone: readable, and within the bounds
// the display decodes it under. Nothing is decoded.
QString pictureHeaderProblem(QImageReader &reader);

// The bounds every decode keeps.
namespace PictureLimits {
// Largest stored picture accepted: A3 at 600 dpi is 70 million pixels.
constexpr qint64 maxSourcePixels = 120'000'000;
// A progressive JPEG keeps all its coefficients in memory while decoding.
constexpr qint64 maxCoefficientBytes = 200LL * 1024 * 1024;
// A progressive JPEG decodes every scan over the whole picture; encoders write about ten.
constexpr int maxScans = 100;
// Memory for a picture copied at full resolution.
constexpr qint64 fullResolutionBudgetBytes = 256LL * 1024 * 1024;
}

// The DCT scale (numerator over 8) TurboJPEG would use to cover target from full.
int jpegScaleNumerator(const QSize &full, const QSize &target);
