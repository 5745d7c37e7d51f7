#include "Screenshots.h"

#include "AppWindows.h"
#include "TfrmSelfUpdate.h"
#include "widgets/DbLookupBox.h"
#include "doctypes/TfrmDocTypes.h"
#include "TfrmMain.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "polyclinic/PolyclinicPanel.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "exports/ListOutputs.h"
#include "exports/ListPrinter.h"
#include "widgets/PictureFileDialog.h"
#include "widgets/PrintPreview.h"
#include "textsearch/TextSearchWindow.h"
#include "picture/PictureLoader.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Pictures are decoded on a worker once painted: paint, wait for them (bounded), paint again.
void waitForPictures(QWidget *window)
{
    window->grab();
    PictureLoader::waitForAll(10000);
    settle();
}

bool save(QWidget *window, const QDir &dir, const QString &name, QStringList &written)
{
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    waitForPictures(window);
    const QString path = dir.filePath(name);
    if (window->grab().save(path, "PNG")) {
        written << path;
        return true;
    }
    return false;
}

// Shows a window just long enough to render it, then restores its visibility.
void saveShown(QWidget *window, const QDir &dir, const QString &name, QStringList &written)
{
    const bool wasVisible = window->isVisible();
    window->show();
    settle();
    save(window, dir, name, written);
    if (!wasVisible)
        window->hide();
    settle();
}

} // namespace

QStringList writeScreenshots(AppContext &ctx, const QString &folder)
{
    QStringList written;
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return written;

    // Driven as a user's tool would: the controls by their names.
    TfrmMain *main = ctx.frmMain;
    auto *tabs = main->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
    auto *listType = main->findChild<DbLookupBox *>(QStringLiteral("cbbPolyType"));
    QWidget *const startTab = tabs->currentWidget();
    tabs->setCurrentWidget(main->findChild<QWidget *>(QStringLiteral("tPoly")));
    // Show a list rather than the empty grid of a fresh start: choose the first type.
    if (listType->currentIndex() < 0 && listType->count() > 0)
        listType->setCurrentIndex(0);
    settle();
    save(main, dir, QStringLiteral("main-poly.png"), written);
    {
        // The print preview of the list on screen, shown without waiting for it.
        const ListTable list = ctx.polyclinicPanel->listTable(QDate::currentDate());
        QPrinter printer(QPrinter::HighResolution);
        const auto preview = makePrintPreview(&printer, list.title, [&list](QPrinter *p) { paintList(list, *p); }, main);
        saveShown(preview.get(), dir, QStringLiteral("poly-print-preview.png"), written);
    }
    tabs->setCurrentWidget(main->findChild<QWidget *>(QStringLiteral("tsPrikaz")));
    settle();
    save(main, dir, QStringLiteral("main-orders.png"), written);
    tabs->setCurrentWidget(startTab);
    settle();

    saveShown(ctx.frmDocShow, dir, QStringLiteral("docshow.png"), written);
    saveShown(ctx.frmDocTypes, dir, QStringLiteral("doctypes.png"), written);
    // Never shown by the program: rendered without showing it.
    save(ctx.frmPageNo, dir, QStringLiteral("pageno.png"), written);
    saveShown(ctx.frmDocPageModyfi, dir, QStringLiteral("pagemodyfi.png"), written);
    saveShown(ctx.frmPolyTypes, dir, QStringLiteral("polytypes.png"), written);
    {
        // The open-picture dialog of «Добавить страницу», and the list of its filters.
        PictureFileDialog picker(main, ctx.frmPageNo->pictureFilter());
        picker.resize(900, 480);
        saveShown(&picker, dir, QStringLiteral("open-picture.png"), written);
        if (auto *types = picker.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            picker.show();
            types->showPopup();
            settle();
            save(types->view()->window(), dir, QStringLiteral("open-picture-filters.png"), written);
            types->hidePopup();
            picker.hide();
        }
    }

    // The text search with a word every office has.
    ctx.frmTextSearch->edtSearchText->setText(QStringLiteral("приказ"));
    try {
        ctx.frmTextSearch->runSearch();
    } catch (const std::exception &) {
        // An empty result is still a picture of the window.
    }
    saveShown(ctx.frmTextSearch, dir, QStringLiteral("textsearch.png"), written);

    // A start-up window of its own, halted before its sequence runs.
    TfrmSelfUpdate startup(ctx);
    startup.findChild<QTimer *>(QStringLiteral("tmrCheckUpdate"))->stop();
    startup.findChild<QProgressBar *>(QStringLiteral("cxdbprgrsbrProgStart"))->setValue(60);
    save(&startup, dir, QStringLiteral("startup.png"), written);
    return written;
}
