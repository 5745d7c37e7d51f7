#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Rules for paper coming in (files, PDF pages, scans) and going out (PDF,
// printer) that need no window.

// Natural order of file names: digit runs compare as numbers ("scan2" before
// "scan10"), letters without regard to case; ties fall back to plain order.
bool naturalNameLess(const QString &a, const QString &b);
// The paths in the natural order of their file names.
QStringList sortedByNaturalName(QStringList paths);

// What a dropped or chosen file is to the page intake.
enum class PaperKind { Jpeg, Pdf, Folder, Other };
PaperKind paperKind(const QString &path);

// Encodes a picture as the JPEG bytes of a stored page.
QByteArray encodePageJpeg(const QImage &picture, int quality = 85);

// A failure of one page source: the file (or scanner) it came from and why.
// Its what() names both, for a handler that shows any error's text.
class IntakeError : public std::runtime_error {
public:
    IntakeError(const QString &origin, const QString &reason)
        : std::runtime_error(QStringLiteral("«%1»: %2").arg(origin, reason).toStdString()), m_origin(origin), m_reason(reason) {}
    const QString &origin() const { return m_origin; }
    const QString &reason() const { return m_reason; }

private:
    QString m_origin;
    QString m_reason;
};

// A page under way that the clerk stopped («Отмена»): nothing of it is stored.
class IntakeStopped : public IntakeError {
public:
    using IntakeError::IntakeError;
};

// One run adds at most this many pages; a PDF with more is refused whole.
inline constexpr int MaxPagesPerRun = 500;
// PDF pages are rendered at this resolution.
inline constexpr int PdfRenderDpi = 200;
