/*
 * Prepares a printer for A4 portrait pages with the title as document name. It then returns a
 * preview dialog, not yet shown and owned by the caller, whose paint requests call the given
 * function on the printer they pass.
 */
#include "PrintPreview.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <exception>

std::unique_ptr<QPrintPreviewDialog> makePrintPreview(QPrinter *printer, const QString &title,
                                                      const std::function<void(QPrinter *)> &paint, QWidget *parent)
{
    // Margins are in millimetres, in the order left, top, right, bottom: 15 on the left and 12
    // elsewhere.
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 12, 12),
                                       QPageLayout::Millimeter));
    printer->setDocName(title);
    auto preview = std::make_unique<QPrintPreviewDialog>(printer, parent);
    preview->setWindowTitle(QStringLiteral("Просмотр перед печатью: %1").arg(title));
    preview->resize(820, 900);
    QObject::connect(preview.get(), &QPrintPreviewDialog::paintRequested, preview.get(), [paint](QPrinter *target) {
        // Painting runs inside the dialog's event handling: nothing may escape it.
        try {
            paint(target);
        } catch (const std::exception &e) {
            qWarning("print: %s", e.what());
        }
    });
    return preview;
}
