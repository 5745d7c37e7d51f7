#pragma once

#include <QString>
#include <QVariant>

class Dataset;

// Rules of the scanned pages that need no window.

// The page label: the stored number of the page on view (the current row of
// the pages dataset) as a decimal integer, or "0" when there is no page. When
// another page of the document has the same number (two workstations added
// pages at once), its place in the page order follows: "3 (стр. 4)".
QString pageLabelText(const Dataset &scan);

// What a screen reader hears of the page on view: «страница 2 из 5, документ
// 57» (its place among the document's pages, their count, the document's
// number), with «(номер 3)» after the place when the page's stored number, the
// one the page label shows, is another; «страниц нет, документ 57» for a
// document without pages; empty when the pages are not read. An empty
// document number leaves the document out.
QString pagePlaceText(const Dataset &scan, const QString &documentNumber);

// The page on view's place in the page order (1-based) when another page of
// the document shares its number; 0 when its number is its own.
int collidingPagePosition(const Dataset &scan);

// A file-dialog filter written as "Name|masks|Name|masks" in Qt's form
// "Name (masks);;Name (masks)". A name that already ends with its masks in
// brackets is kept as it is; several masks ("*.jpg;*.jpeg") are joined by blanks.
QString qtFileFilter(const QString &pairs);

// The open-picture dialog's filter for new pages, as the system writes it.
inline const QString &pagePictureFilterPairs()
{
    static const QString pairs = QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");
    return pairs;
}

// The system's own entries as the clerk reads them: the same masks, a Russian name.
inline QString pagePictureFilter()
{
    return qtFileFilter(pagePictureFilterPairs()).replace(QStringLiteral("JPEG Image File"), QStringLiteral("Рисунок JPEG"));
}

// The open dialog of new pages: JPEG and PDF together first (the default),
// then the system's own entries, PDF alone and the other pictures a page may be.
inline QString pageFilesFilter()
{
    return QStringLiteral("Рисунки JPEG и документы PDF (*.jpg *.jpeg *.pdf);;") + pagePictureFilter()
        + QStringLiteral(";;Документ PDF (*.pdf);;Рисунки PNG, TIFF, BMP (*.png *.tif *.tiff *.bmp)");
}

// The save dialog of a page from the viewer: both extensions first, then the system's own entries.
inline QString pageSaveFilter()
{
    return QStringLiteral("Рисунок JPEG (*.jpg *.jpeg);;") + pagePictureFilter();
}
