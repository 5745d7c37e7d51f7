/*
 * Writes a ListTable as an .xlsx file with libxlsxwriter. writeListXlsx creates a temporary file
 * beside the target and builds a Workbook on it, with the library's scratch files in the same
 * folder. fillWorkbook fills a single sheet with a header row, then every row of every group with
 * no group captions, a frozen top row and an autofilter. close writes the file, and the temporary
 * file is then put in place of the target. A failed library call becomes an ExportError through
 * check, and a failed close becomes a FileWriteError built from the system's error number.
 */
#include "ListFiles.h"
#include "ListTable.h"
#include "data/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>

namespace {

// Number formats of the cells, by the kind of their column.
enum class CellFormat { Plain, Date, DateTime, Header };

class Workbook {
public:
    // Written to `path`; the library's own temporary files go to `folder`, so
    // that a full disk is met there and named with the target.
    Workbook(const QString &path, const QString &folder, const QString &target) : m_target(target)
    {
        const QByteArray tmpdir = QFile::encodeName(folder);
        lxw_workbook_options options{};
        options.tmpdir = const_cast<char *>(tmpdir.constData());
        m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!m_book)
            throw ExportError(QStringLiteral("Не удалось создать книгу Excel."));
    }
    // If close was never reached, for example because fillWorkbook threw, the book is closed into
    // the temporary file. QTemporaryFile then removes that file, since setAutoRemove(false) is not
    // reached.
    ~Workbook()
    {
        // Closing writes the file; an abandoned book is closed into the temporary file.
        if (m_book)
            workbook_close(m_book);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    lxw_workbook *book() const { return m_book; }

    // Writes the file; the book is gone afterwards.
    void close()
    {
        // errno is cleared first so that a stale value is not reported. When the library leaves it
        // at 0, EIO is used instead.
        errno = 0;
        const lxw_error error = workbook_close(m_book);
        const int errorNumber = errno;
        // The pointer is cleared before any throw, so the destructor does not close the book a
        // second time.
        m_book = nullptr;
        // The library's own words («Zip generic error ZIP_ERRNO») say nothing to a clerk: the system's number does.
        if (error != LXW_NO_ERROR)
            throw FileWriteError(WholeFiles::failureText(m_target, errorNumber != 0 ? errorNumber : EIO));
    }

    lxw_format *format(CellFormat kind, const std::optional<QColor> &fill)
    {
        // One format per kind and colour pair, cached under a key such as "1/0" for a Date cell
        // with no fill. A filled colour's value includes its opaque alpha, so it never collides
        // with 0.
        const QString key = QStringLiteral("%1/%2").arg(int(kind)).arg(fill ? fill->rgb() : 0, 0, 16);
        if (lxw_format *known = m_formats.value(key))
            return known;
        lxw_format *format = workbook_add_format(m_book);
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, 0xC0C0C0);
        switch (kind) {
        case CellFormat::Header:
            format_set_bold(format);
            format_set_align(format, LXW_ALIGN_CENTER);
            format_set_bg_color(format, 0xE0E0E0);
            break;
        case CellFormat::Date:
            format_set_num_format(format, "dd.mm.yyyy");
            format_set_align(format, LXW_ALIGN_LEFT);
            break;
        case CellFormat::DateTime:
            format_set_num_format(format, "dd.mm.yyyy hh:mm:ss");
            format_set_align(format, LXW_ALIGN_LEFT);
            break;
        case CellFormat::Plain:
            break;
        }
        if (fill)
            format_set_bg_color(format, fill->rgb() & 0xFFFFFF);
        m_formats.insert(key, format);
        return format;
    }

private:
    lxw_workbook *m_book = nullptr;
    QString m_target;
    QHash<QString, lxw_format *> m_formats;
};

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw ExportError(QStringLiteral("Не удалось записать книгу Excel: %1").arg(QString::fromUtf8(lxw_strerror(error))));
}

lxw_datetime excelDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Milliseconds go into fractional seconds.
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

void writeCell(lxw_worksheet *sheet, Workbook &book, int row, int column, ListTable::Kind kind,
               const QVariant &value, const std::optional<QColor> &fill)
{
    const auto r = lxw_row_t(row);
    const auto c = lxw_col_t(column);
    if (value.isNull() || !value.isValid()) {
        // Empty cells still get the row's fill, so a coloured row stays coloured across its gaps.
        check(worksheet_write_blank(sheet, r, c, book.format(CellFormat::Plain, fill)));
        return;
    }
    switch (kind) {
    case ListTable::Kind::Integer:
        check(worksheet_write_number(sheet, r, c, double(value.toLongLong()), book.format(CellFormat::Plain, fill)));
        return;
    case ListTable::Kind::Date:
    case ListTable::Kind::DateTime: {
        // A Date value is written as midnight at the start of that day.
        const QDateTime dt = kind == ListTable::Kind::Date ? value.toDate().startOfDay() : value.toDateTime();
        // Excel's calendar starts in 1900; an earlier stamp stays readable as text.
        if (dt.isValid() && dt.date().year() >= 1900) {
            lxw_datetime stamp = excelDateTime(dt);
            check(worksheet_write_datetime(sheet, r, c, &stamp,
                                           book.format(kind == ListTable::Kind::Date ? CellFormat::Date : CellFormat::DateTime, fill)));
            return;
        }
        break;
    }
    case ListTable::Kind::Boolean:
    case ListTable::Kind::Text:
        break;
    }
    // Strings are never read as formulas by the writer.
    check(worksheet_write_string(sheet, r, c, listCellText(kind, value).toUtf8().constData(),
                                 book.format(CellFormat::Plain, fill)));
}

double columnWidth(const ListTable &table, int column)
{
    qsizetype widest = table.columns[column].caption.size();
    for (const ListTable::Group &g : table.groups) {
        for (const ListTable::Row &row : g.rows)
            widest = qMax(widest, listCellText(table.columns[column].kind, row.values.value(column)).size());
    }
    // The width is in characters: the widest caption or value plus 2, kept between 8 and 60. A
    // longest value of 20 characters gives 22.
    return qBound(8.0, double(widest) + 2.0, 60.0);
}

void fillWorkbook(Workbook &book, const ListTable &table)
{
    lxw_worksheet *sheet = workbook_add_worksheet(book.book(), "Список");
    if (!sheet)
        throw ExportError(QStringLiteral("Не удалось создать лист книги Excel."));

    // The byte arrays stay alive until workbook_set_properties has read them.
    QByteArray title = table.title.toUtf8();
    QByteArray subject = table.subtitle.toUtf8();
    lxw_doc_properties properties{};
    properties.title = title.data();
    properties.subject = subject.data();
    check(workbook_set_properties(book.book(), &properties));

    for (int c = 0; c < table.columns.size(); ++c) {
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(table, c), nullptr));
        check(worksheet_write_string(sheet, 0, lxw_col_t(c), table.columns[c].caption.toUtf8().constData(),
                                     book.format(CellFormat::Header, std::nullopt)));
    }
    // Row 0 holds the captions, and data starts at row 1. The grouping column is written like any
    // other column.
    int row = 1;
    for (const ListTable::Group &group : table.groups) {
        for (const ListTable::Row &r : group.rows) {
            for (int c = 0; c < table.columns.size(); ++c)
                writeCell(sheet, book, row, c, table.columns[c].kind, r.values.value(c), r.background);
            ++row;
        }
    }
    worksheet_freeze_panes(sheet, 1, 0);
    if (!table.columns.isEmpty())
        check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(qMax(row - 1, 0)), lxw_col_t(table.columns.size() - 1)));
}

} // namespace

void writeListXlsx(const ListTable &table, const QString &path)
{
    // The library writes the file itself: beside the target first, then renamed over it.
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // The temporary file sits in the target's folder, so the final replacement stays on one file
    // system.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".kelvra-XXXXXX.xlsx")));
    errno = 0;
    if (!temporary.open())
        throw FileWriteError(WholeFiles::failureText(path, errno, temporary.errorString()));
    // Closed again because the library opens the file by name itself.
    temporary.close();
    {
        Workbook book(temporary.fileName(), folder, path);
        fillWorkbook(book, table);
        book.close();
    }
    // QTemporaryFile creates files readable only by their owner, so read access for group and
    // others is given before the file takes the target's place.
    QFile::setPermissions(temporary.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    WholeFiles::replace(temporary.fileName(), path);
    // Turned off only after the replacement, so the renamed file is not deleted. If replace
    // throws, the temporary file is still removed.
    temporary.setAutoRemove(false);
}
