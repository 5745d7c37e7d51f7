#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

struct AppContext;
class PdfPages;
class TdmMain;
class QWidget;

// One page on its way in: where it came from (a file name, "сканер") and its bytes.
struct IntakePage {
    QString origin;
    QByteArray bytes;
};

// Where the pages of one run come from, one at a time.
class PageSource {
public:
    virtual ~PageSource() = default;
    // Pages expected; 0 when not known in advance (a document feeder).
    virtual int total() const = 0;
    // The next page, or nothing at the end. Throws IntakeError naming the origin.
    virtual std::optional<IntakePage> next() = 0;
    // Stops a page under way, if the source can (a scan in progress).
    virtual void cancel() {}
};

// Files as pages, in the natural order of their names: a picture file (JPEG,
// PNG, TIFF or BMP by its content) is stored as it is, every page of a PDF is
// rendered and stored as a JPEG. The constructor checks every file before
// anything is stored (folders, other kinds when only JPEG and PDF are wanted,
// files that are no picture the program can show, encrypted or damaged PDFs,
// too many pages) and throws IntakeError for the first it refuses; each file
// is checked once more, thoroughly, when the run reaches it.
class FilePages : public PageSource {
public:
    enum class Accept { AnyAsJpeg, JpegAndPdfOnly };
    explicit FilePages(const QStringList &paths, Accept accept = Accept::AnyAsJpeg);
    ~FilePages() override;

    int total() const override { return int(m_pages.size()); }
    std::optional<IntakePage> next() override;
    // Stops a PDF page being drawn.
    void cancel() override;

private:
    struct Planned {
        QString path;
        int pdf = -1;    // index into m_pdfs, or -1 for a file stored as it is
        int page = 0;
    };
    std::vector<Planned> m_pages;
    std::vector<std::unique_ptr<PdfPages>> m_pdfs;
    size_t m_next = 0;
    PdfPages *m_drawing = nullptr;   // the PDF whose helper draws the run's pages now
};

struct IntakeResult {
    int added = 0;
    int firstPageId = 0;   // the first page stored, 0 for none
    int counter = 0;       // the document's counter after the last page stored
    bool cancelled = false;
    QString failedOrigin;   // empty when nothing failed
    QString reason;
    bool serverLost = false;   // the failure was the server going away: nothing more can be read from it now
    QString stoppedOrigin;  // a page under way that Отмена stopped (a PDF page being drawn)
    QString stoppedReason;
};

// More pages than this show a progress window with Отмена at once; a smaller
// run shows it when a page takes longer than ProgressAfterMs.
inline constexpr int ProgressFromPages = 4;
inline constexpr int ProgressAfterMs = 400;

// Adds every page of the source to the document, one transaction per page,
// each raising the document's counter in the store. A progress window, when
// shown, can stop the run between pages, or a page under way where the source
// can stop it; the first failure stops it. Pages stored stay.
IntakeResult addPagesFrom(TdmMain &dm, int docId, PageSource &source, QWidget *progressParent);

// The message for a run that stopped on a failure.
QString intakeFailureText(const IntakeResult &result, bool severalPages);
// The message for a run whose page under way Отмена stopped.
QString intakeStoppedText(const IntakeResult &result);

// After a run: the page area on the first page added (the pages dataset
// already read again) and the line under the picture saying how many.
void showAddedPages(AppContext &ctx, int firstPageId, int added);

// The whole action on the current document, as the add-page button and a drop
// run it: adds the pages, tells a failure, and refreshes the page area and the list.
void addPagesToCurrentDocument(AppContext &ctx, PageSource &source);
// Files chosen or dropped: checked first (a refusal is told, nothing stored), then added.
void addFilesToCurrentDocument(AppContext &ctx, const QStringList &paths, FilePages::Accept accept);
