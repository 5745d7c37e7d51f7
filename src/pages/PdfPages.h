#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QPdfDocument;
class QProcess;
namespace ScanProtocol {
class FrameReader;
}

// A PDF file read for pages: each page rendered at 200 dpi on white.
//
// Drawing a page cannot be interrupted, and a small hostile page can draw for
// minutes; the PDF library also serialises every document of the process
// behind one lock. So the pages of a run are drawn by a helper process (this
// program started with --render-pdf-pages), which is killed when a page takes
// longer than the time limit or the clerk cancels: nothing of it is left
// behind in this process.
class PdfPages {
public:
    // Loads the file; throws IntakeError (with the file name) when it is
    // encrypted, damaged or not a PDF at all, or when its page tree holds
    // more pages than it declares (the library would give only those).
    explicit PdfPages(const QString &path);
    ~PdfPages();
    PdfPages(const PdfPages &) = delete;
    PdfPages &operator=(const PdfPages &) = delete;

    const QString &path() const { return m_path; }
    // The pages of the document's page tree, whatever its /Count says.
    int pageCount() const;
    // The page (0-based) as a picture, drawn in this process; throws IntakeError when it cannot be rendered.
    QImage render(int page) const;
    // The page as the JPEG bytes of a stored page, drawn in this process (the helper's own work).
    QByteArray renderJpegHere(int page) const;

    // The page as the JPEG bytes of a stored page, drawn by the helper while
    // this thread's event loop keeps turning (user input waits until a modal
    // window, such as the run's progress window, is shown). Throws IntakeError
    // when the page cannot be drawn, takes longer than pageTimeLimit() or the
    // helper fails; IntakeStopped after cancel().
    QByteArray renderJpeg(int page);
    // Stops the page under way (from the progress window's «Отмена»).
    void cancel();
    // Ends the helper, if one runs; the next page starts another.
    void stopHelper();

    // How long one page may take to draw: a minute (KELVRA_PDF_PAGE_LIMIT_MS
    // sets another, for the tests).
    static std::chrono::milliseconds pageTimeLimit();

    // The pixel size of a page of the given size in points at the render
    // resolution; pages of absurd size are scaled down to a sane bound.
    static QSize renderSize(const QSizeF &points);

private:
    int realPageCount(const QString &name) const;

    QString m_path;
    int m_pageCount = 0;
    std::unique_ptr<QPdfDocument> m_document;
    std::unique_ptr<QProcess> m_helper;
    std::unique_ptr<ScanProtocol::FrameReader> m_frames;
    bool m_cancelled = false;
    std::function<void()> m_wake;
};

// The helper's side: draws the pages of the PDF file as they are asked for on
// standard input and answers on standard output, until its input ends.
// Returns the process's exit code.
int runPdfPagesHelper(const QString &path);

// The program that draws PDF pages: the running program itself, unless
// KELVRA_PDF_HELPER names another (the tests run from their own executables).
QString pdfHelperPath();
// The argument that makes the program a PDF page helper.
inline constexpr char PdfHelperOption[] = "--render-pdf-pages";
