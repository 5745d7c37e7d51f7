/*
 * Builds the texts that lists show, and sends a ListTable out of the program. The texts are a
 * capitalised month heading, a day from either a date value or a day-first string, and a file name
 * suggested from the title and the month in the subtitle. saveListAs maps the file kind to a
 * dialog filter and an extension. It asks for a path, appends the extension if it is missing, runs
 * the matching writer and then reports the file. previewList hands the painter to the dialog's
 * print preview.
 */
#include "ListOutputs.h"

#include "ListFiles.h"
#include "ListPrinter.h"
#include "data/ParamTypes.h"
#include "widgets/DialogService.h"

#include <QLocale>
#include <QPrinter>

QString listMonthName(const QDate &month)
{
    // Takes the standalone Russian month name, such as "март", and capitalises its first letter,
    // giving "Март 2026".
    QString name = QLocale(QLocale::Russian).standaloneMonthName(month.month());
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("%1 %2").arg(name).arg(month.year());
}

QDate listDayOf(const QVariant &value)
{
    // A string is parsed day-first, so "05.03.2026" is 5 March, not 3 May. If that parse fails,
    // the plain QVariant conversion is used.
    if (value.typeId() == QMetaType::QString) {
        const QDateTime dayFirst = parseDayMonthYear(value.toString());
        if (dayFirst.isValid())
            return dayFirst.date();
    }
    return value.toDateTime().date();
}

QString listDayText(const QVariant &value)
{
    return listDayOf(value).toString(QStringLiteral("dd.MM.yyyy"));
}

QString suggestedFileName(const ListTable &table, const QString &extension)
{
    // A title "Список: X" becomes "Список - X". A subtitle "Месяц: Март 2026" then adds " - Март
    // 2026", because mid(7) skips the seven characters of "Месяц: ".
    QString name = QString(table.title).replace(QStringLiteral(": "), QStringLiteral(" - "));
    if (table.subtitle.startsWith(QStringLiteral("Месяц: ")))
        name += QStringLiteral(" - ") + table.subtitle.mid(7);
    return safeFileName(name) + u'.' + extension;
}

namespace {

struct FileKind {
    QString filter;
    QString extension;
};

// The Csv case falls through to the end of the function, as does any value outside the enum, so
// both get CSV.
FileKind fileKind(ListFile kind)
{
    switch (kind) {
    case ListFile::Pdf:
        return {QStringLiteral("Документ PDF (*.pdf)"), QStringLiteral("pdf")};
    case ListFile::Xlsx:
        return {QStringLiteral("Книга Excel (*.xlsx)"), QStringLiteral("xlsx")};
    case ListFile::Csv:
        break;
    }
    return {QStringLiteral("Текст CSV, UTF-8 (*.csv)"), QStringLiteral("csv")};
}

// The chosen path, with the extension the filter asks for when the user left it out.
QString withExtension(QString path, const QString &extension)
{
    if (!path.isEmpty() && !path.endsWith(u'.' + extension, Qt::CaseInsensitive))
        path += u'.' + extension;
    return path;
}

} // namespace

void saveListAs(DialogService &dialogs, const ListTable &table, ListFile kind)
{
    const FileKind file = fileKind(kind);
    // The suggested name and the appended extension come from the same FileKind, so they always
    // agree.
    const QString path = withExtension(dialogs.saveFile(file.filter, suggestedFileName(table, file.extension)), file.extension);
    if (path.isEmpty())
        return;
    switch (kind) {
    case ListFile::Pdf:
        writeListPdf(table, path);
        break;
    case ListFile::Xlsx:
        writeListXlsx(table, path);
        break;
    case ListFile::Csv:
        writeListCsv(table, path);
        break;
    }
    dialogs.fileWritten(QStringLiteral("Файл сохранён:"), path);
}

void previewList(DialogService &dialogs, const ListTable &table)
{
    // The callback captures the table by reference, so it must not be kept past this call.
    dialogs.printPreview(table.title, [&table](QPrinter *printer) { paintList(table, *printer); });
}
