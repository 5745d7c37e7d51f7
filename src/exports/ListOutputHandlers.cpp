// Lists that leave the program: print, PDF, XLSX and CSV of the polyclinic
// list and of the document list (the search result in search mode), as items
// of the two grids' pop-up menus.
#include "app/modMain.h"

#include "app/DialogService.h"
#include "app/ErrorHandler.h"
#include "exports/ListFiles.h"
#include "exports/ListOutputs.h"
#include "exports/ListPrinter.h"
#include "data/Dataset.h"
#include "data/ParamTypes.h"
#include "widgets/DbGroupedGridView.h"

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QPrinter>

namespace {

// The menu becomes the action's parent, so the menu deletes it. The object name lets the action be
// found by name. The item goes at the end of the menu, after whatever it already holds.
QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    return action;
}

// Filters for the save dialog. The pattern in parentheses is what the dialog shows files by.
const QString PdfFilter = QStringLiteral("Документ PDF (*.pdf)");
const QString kFileWritten = QStringLiteral("Файл сохранён:");
const QString XlsxFilter = QStringLiteral("Книга Excel (*.xlsx)");
const QString CsvFilter = QStringLiteral("Текст CSV, UTF-8 (*.csv)");

// The chosen path, with the extension the filter asks for when the user left it out.
QString withExtension(QString path, const QString &extension)
{
    // An empty path means the dialog was cancelled, and it is returned empty so that callers can
    // stop on it. The test ignores case, so "list.XLSX" is kept as it is. A path "list.csv" chosen
    // under the xlsx filter becomes "list.csv.xlsx".
    if (!path.isEmpty() && !path.endsWith(u'.' + extension, Qt::CaseInsensitive))
        path += u'.' + extension;
    return path;
}

// The polyclinic list on screen, or nothing with a warning when no list type
// has been loaded yet (the grid is empty and has no title to give).
std::optional<ListTable> polyclinicListOrWarn(const TfrmMain &w, DialogService &dialogs)
{
    // A null id_type parameter means no list type has been chosen. The table itself is built with
    // today's date.
    Dataset *view = w.cxgrdDocTypes1->dataset();
    if (!view || isNullValue(view->param(QStringLiteral("id_type")))) {
        dialogs.warning(QStringLiteral("Необходимо выбрать тип списка!"));
        return std::nullopt;
    }
    return polyclinicListTable(w, QDate::currentDate());
}

} // namespace

// Adds the output items to both pop-up menus and wires them up. The document grid's menu gets only
// Excel and CSV. The polyclinic menu gets print, PDF, Excel and CSV, then a separator and bulk
// add. The action fields stay unset until this has run.
void TfrmMain::setUpListOutputs()
{
    dxbrpmnPopUp->addSeparator();
    dxbrbtnXlsx = addItem(dxbrpmnPopUp, "dxbrbtnXlsx", QStringLiteral("Экспорт в Excel…"));
    dxbrbtnCsv = addItem(dxbrpmnPopUp, "dxbrbtnCsv", QStringLiteral("Экспорт в CSV…"));

    dxbrpmnFlurPopUp->addSeparator();
    dxbrbtnFlurPrint = addItem(dxbrpmnFlurPopUp, "dxbrbtnFlurPrint", QStringLiteral("Печать…"));
    dxbrbtnFlurPdf = addItem(dxbrpmnFlurPopUp, "dxbrbtnFlurPdf", QStringLiteral("Сохранить в PDF…"));
    dxbrbtnFlurXlsx = addItem(dxbrpmnFlurPopUp, "dxbrbtnFlurXlsx", QStringLiteral("Экспорт в Excel…"));
    dxbrbtnFlurCsv = addItem(dxbrpmnFlurPopUp, "dxbrbtnFlurCsv", QStringLiteral("Экспорт в CSV…"));
    dxbrpmnFlurPopUp->addSeparator();
    dxbrbtnFlurBulkAdd = addItem(dxbrpmnFlurPopUp, "dxbrbtnFlurBulkAdd", QStringLiteral("Добавить из списка…"));

    // Connects each action to a member function. Because the window is the context object, the
    // connection ends when the window is destroyed. Each handler runs inside runHandler rather
    // than straight from the signal.
    const auto on = [this](QAction *action, void (TfrmMain::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(dxbrbtnXlsx, &TfrmMain::dxbrbtnXlsxClick);
    on(dxbrbtnCsv, &TfrmMain::dxbrbtnCsvClick);
    on(dxbrbtnFlurPrint, &TfrmMain::dxbrbtnFlurPrintClick);
    on(dxbrbtnFlurPdf, &TfrmMain::dxbrbtnFlurPdfClick);
    on(dxbrbtnFlurXlsx, &TfrmMain::dxbrbtnFlurXlsxClick);
    on(dxbrbtnFlurCsv, &TfrmMain::dxbrbtnFlurCsvClick);
    on(dxbrbtnFlurBulkAdd, &TfrmMain::dxbrbtnFlurBulkAddClick);
}

void TfrmMain::dxbrbtnXlsxClick()
{
    // The table is built before the dialog opens, because the suggested file name is taken from
    // its title. It is built even if the user then cancels.
    const ListTable table = documentListTable(*this);
    const QString path = withExtension(dialogs().saveFile(XlsxFilter, suggestedFileName(table, QStringLiteral("xlsx"))),
                                       QStringLiteral("xlsx"));
    // On cancel, nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    writeListXlsx(table, path);
    // Reached only when the writer returns normally. If it throws, the "file saved" message is
    // skipped.
    dialogs().fileWritten(kFileWritten, path);
}

void TfrmMain::dxbrbtnCsvClick()
{
    const ListTable table = documentListTable(*this);
    const QString path = withExtension(dialogs().saveFile(CsvFilter, suggestedFileName(table, QStringLiteral("csv"))),
                                       QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    writeListCsv(table, path);
    dialogs().fileWritten(kFileWritten, path);
}

void TfrmMain::dxbrbtnFlurPrintClick()
{
    // The warning has already been shown when this is empty.
    const std::optional<ListTable> list = polyclinicListOrWarn(*this, dialogs());
    if (!list)
        return;
    // The preview callback holds a reference to this table. That reference is valid only until
    // this function returns, so painting has to happen within the printPreview call.
    const ListTable &table = *list;
    dialogs().printPreview(table.title, [&table](QPrinter *printer) { paintList(table, *printer); });
}

void TfrmMain::dxbrbtnFlurPdfClick()
{
    const std::optional<ListTable> list = polyclinicListOrWarn(*this, dialogs());
    if (!list)
        return;
    const ListTable &table = *list;
    // Same steps as the document-list export, but with the PDF filter and extension.
    const QString path = withExtension(dialogs().saveFile(PdfFilter, suggestedFileName(table, QStringLiteral("pdf"))),
                                       QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    writeListPdf(table, path);
    dialogs().fileWritten(kFileWritten, path);
}

void TfrmMain::dxbrbtnFlurXlsxClick()
{
    const std::optional<ListTable> list = polyclinicListOrWarn(*this, dialogs());
    if (!list)
        return;
    const ListTable &table = *list;
    // The polyclinic list goes to Excel the same way the document list does.
    const QString path = withExtension(dialogs().saveFile(XlsxFilter, suggestedFileName(table, QStringLiteral("xlsx"))),
                                       QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    writeListXlsx(table, path);
    dialogs().fileWritten(kFileWritten, path);
}

void TfrmMain::dxbrbtnFlurCsvClick()
{
    const std::optional<ListTable> list = polyclinicListOrWarn(*this, dialogs());
    if (!list)
        return;
    const ListTable &table = *list;
    // CSV of the polyclinic list, with the same cancel and message rules as the other exports.
    const QString path = withExtension(dialogs().saveFile(CsvFilter, suggestedFileName(table, QStringLiteral("csv"))),
                                       QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    writeListCsv(table, path);
    dialogs().fileWritten(kFileWritten, path);
}
