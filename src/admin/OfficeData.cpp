/*
 * Fills an empty store with an office of a chosen size, for loads far larger than the
 * demonstration. A small pool of grey page pictures is drawn once, and every stored page is one of
 * them. Documents spread over size.years with numbers restarting each year, then employees,
 * weighted list types and monthly list records, all go in through Batch statements prepared once
 * and bound by position. Every insert runs in one transaction; on SQLite the dbo catalogue's
 * journal is switched to DELETE for the fill and back to WAL after the commit. OfficeSize::scaled
 * resizes an office while keeping the minimums the fill depends on.
 */
#include "OfficeData.h"

#include "DemoData.h"

#include "AdminStore.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

const char *const Surnames[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов",
                                "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов",
                                "Егоров", "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров"};
// Read as a UTF-8 string and indexed by character below.
const char *const Initials = "АБВГДЕИКЛМНОПРСТ";
const char *const Departments[] = {"Цех № 1", "Цех № 2", "Цех № 3", "Механический цех", "Литейный цех", "Склад",
                                   "Бухгалтерия", "Отдел кадров", "Транспортный участок", "Лаборатория",
                                   "Ремонтная служба", "Энергослужба"};
const char *const ListNames[] = {"Периодический", "Предварительный", "Водители", "Высота", "Шум", "Пыль", "Сварщики",
                                 "Электрики", "Стропальщики", "Крановщики"};

// A prepared statement of the data layer's dialect, bound by position and run many times.
class Batch {
public:
    // The text is translated into the connection's dialect and prepared once; each run only binds
    // and executes.
    Batch(Connection &connection, const QString &text) : m_connection(connection), m_query(connection.database())
    {
        if (!m_query.prepare(connection.dialect().translate(text)))
            throw DbError(QStringLiteral("Ошибка базы данных: %1").arg(m_query.lastError().text()));
    }
    void run(const QVector<QPair<QVariant, ParamType>> &values)
    {
        // Values bind by index, so their order must follow the statement's '?' marks; each passes
        // through the dialect's bindValue with its ParamType.
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, m_connection.dialect().bindValue(values[i].first, values[i].second));
        if (!m_query.exec())
            throw DbError(QStringLiteral("Ошибка базы данных: %1").arg(m_query.lastError().text()));
    }

private:
    Connection &m_connection;
    QSqlQuery m_query;
};

// Rounds to the nearest whole number with a floor of 1: 60 × 0.5 gives 30, and 3 × 0.1 gives 0.3,
// which rounds to 0 and is raised to 1.
int scaledCount(int count, double factor)
{
    return std::max(1, int(std::lround(count * factor)));
}

} // namespace

OfficeSize OfficeSize::scaled(double factor) const
{
    OfficeSize s = *this;
    s.documents = scaledCount(documents, factor);
    // There are at least as many pages as documents, since every document gets one page before the
    // rest are spread; list types and the pool keep at least 2.
    s.pages = std::max(s.documents, scaledCount(pages, factor));
    s.employees = scaledCount(employees, factor);
    s.listTypes = std::max(2, scaledCount(listTypes, factor));
    s.listRecords = scaledCount(listRecords, factor);
    s.pagePool = std::max(2, scaledCount(pagePool, factor));
    return s;
}

QByteArray officePageJpeg(const QSize &pixels, int variant)
{
    // Grey, as offices scan paperwork: a few tens of kilobytes a page.
    QImage image(pixels, QImage::Format_Grayscale8);
    image.fill(QColor(246, 246, 246));
    QPainter p(&image);
    // Coordinates are given on a page 827 units wide and multiplied by k, so a 1654-pixel-wide
    // page draws everything twice as large.
    const double k = pixels.width() / 827.0;
    // The seed depends only on the variant, so variant n always draws the same picture.
    QRandomGenerator rng(quint32(variant) * 7919u + 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(300 * k, 90 * k, 230 * k, 18 * k));   // the heading
    p.setBrush(QColor(110, 110, 110));
    for (double y = 180 * k; y < pixels.height() - 150 * k; y += 26 * k) {
        // About one line in seven is short (200 units); the rest are 560 to 619 units wide.
        const double width = (rng.bounded(7) == 0 ? 200 : 560 + int(rng.bounded(60))) * k;
        p.drawRect(QRectF(110 * k, y, width, 7 * k));
    }
    p.setPen(QPen(QColor(40, 60, 160), 4 * k));
    p.setBrush(Qt::NoBrush);
    // The stamp's centre sits 110 units above the bottom and 520 to 639 units from the left, with
    // radius 60.
    p.drawEllipse(QPointF((520 + rng.bounded(120)) * k, pixels.height() - 110 * k), 60 * k, 60 * k);   // a stamp
    p.end();
    return demoJpeg(image, 60);
}

DemoCounts fillOffice(Connection &main, const OfficeSize &size, const QDate &today, quint32 seed)
{
    const int existing = AdminStatement(main, QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Prikaz_Main")).scalar().toInt()
                         + AdminStatement(main, QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Poly_Main")).scalar().toInt();
    if (existing > 0)
        throw DbError(QStringLiteral("В хранилище уже есть документы или записи списков: данные офиса "
                                     "заполняют только пустое хранилище."));
    const DemoTypes types = demoDocumentTypes(main);
    const QVector<int> &own = types.own;
    const QVector<int> &secretary = types.secretary;

    // Only pagePool pictures are encoded, and pages pick among them, so JPEG work does not grow
    // with the page count.
    QVector<QByteArray> pool;
    for (int i = 0; i < size.pagePool; ++i)
        pool << officePageJpeg(size.pagePixels, i);

    QRandomGenerator rng(seed);
    DemoCounts counts;
    // Gigabytes written once: a rollback journal instead of the write-ahead log,
    // which would write every page twice. Restored when done; kept when another
    // program has the store open.
    const bool sqlite = main.dialect().engine() == SqlDialect::Engine::Sqlite;
    QSqlQuery pragma(main.database());
    if (sqlite)
        pragma.exec(QStringLiteral("PRAGMA dbo.journal_mode = DELETE"));
    pragma.finish();
    Transaction transaction(main);

    // Documents over the years, oldest first so that ids grow with dates; numbers
    // start again every year in each group, as registers do.
    const QDate first = today.addYears(-size.years);
    // bounded(span + 1) gives 0 to span days after first, so a date can be today; with years = 2
    // the span is about 730 days.
    const qint64 span = first.daysTo(today);
    QVector<QDate> dates;
    dates.reserve(size.documents);
    for (int i = 0; i < size.documents; ++i)
        dates << first.addDays(qint64(rng.bounded(quint32(span + 1))));
    std::sort(dates.begin(), dates.end());
    // Pages per document: the remainder over one page each, spread at random.
    QVector<int> pages(size.documents, 1);
    for (int i = size.documents; i < size.pages; ++i)
        ++pages[int(rng.bounded(quint32(size.documents)))];

    Batch document(main, QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (id_type, Number, Page_Number, DT, Importance) "
                                        "VALUES (?, ?, ?, ?, ?)"));
    Batch page(main, QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"));
    int numberOwn = 0;
    int numberSecretary = 0;
    int year = 0;
    for (int i = 0; i < size.documents; ++i) {
        // The dates are sorted, so each new year is met once, and both counters restart there.
        if (dates[i].year() != year) {
            year = dates[i].year();
            numberOwn = numberSecretary = 0;
        }
        // About 3 documents in 10 go to the secretary's types, numbered in their own sequence with
        // the "-с" suffix; the others are numbered 1, 2 …
        const bool secretaryDoc = rng.bounded(10) < 3;
        const QVector<int> &types = secretaryDoc ? secretary : own;
        const QString number = secretaryDoc ? QStringLiteral("%1-с").arg(++numberSecretary) : QString::number(++numberOwn);
        QTime at(8 + int(rng.bounded(9)), int(rng.bounded(60)), int(rng.bounded(60)));
        if (dates[i] == QDate::currentDate() && at > QTime::currentTime())
            at = QTime::currentTime();   // no document registered later today than now
        const QDateTime dt(dates[i], at);
        document.run({{types[int(rng.bounded(quint32(types.size())))], ParamType::Int16},
                      {number, ParamType::String},
                      {pages[i], ParamType::Int16},
                      {dt, ParamType::DateTime},
                      {rng.bounded(5) == 0, ParamType::Boolean}});
        // The table's own key: the audit trigger's insert would be taken for it otherwise.
        const int id = main.lastInsertedKey(QStringLiteral("dbo.Kelvra_Prikaz_Main"), QStringLiteral("id")).toInt();
        for (int n = 1; n <= pages[i]; ++n) {
            // Each page stores a picture picked at random from the pool.
            page.run({{id, ParamType::Int32}, {n, ParamType::Int16}, {pool[int(rng.bounded(quint32(pool.size())))], ParamType::LongBinary}});
            ++counts.pages;
        }
        ++counts.documents;
    }

    // Employees; personnel numbers from 1001 on.
    Batch employee(main, QStringLiteral("INSERT INTO Quorin.dbo.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (?, ?, ?)"));
    // Counted after decoding, so the length is in characters, not in the UTF-8 bytes of the
    // literal.
    const int initials = int(QString::fromUtf8(Initials).size());
    for (int i = 0; i < size.employees; ++i) {
        const QString letters = QString::fromUtf8(Initials);
        const QString fio = QStringLiteral("%1 %2. %3.")
                                .arg(QString::fromUtf8(Surnames[rng.bounded(quint32(std::size(Surnames)))]))
                                .arg(letters.at(int(rng.bounded(quint32(initials)))))
                                .arg(letters.at(int(rng.bounded(quint32(initials)))));
        // Personnel numbers run from 1001 to 1000 + employees, one per employee in turn.
        employee.run({{1001 + i, ParamType::Int32},
                      {fio, ParamType::String},
                      {QString::fromUtf8(Departments[rng.bounded(quint32(std::size(Departments)))]), ParamType::String}});
        ++counts.employees;
    }

    // List types: the first few are large (periodic examinations), the rest small.
    Batch listType(main, QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (?, ?)"));
    // The records below name their type as firstType + t, counting on the new types taking
    // consecutive ids after the current largest.
    const int firstType = AdminStatement(main, QStringLiteral("SELECT COALESCE(max(id), 0) + 1 FROM dbo.Kelvra_Poly_Types")).scalar().toInt();
    QVector<double> weights;
    double total = 0;
    for (int i = 0; i < size.listTypes; ++i) {
        const QString name = i < int(std::size(ListNames)) ? QString::fromUtf8(ListNames[i])
                                                           : QStringLiteral("Список %1").arg(i + 1);
        listType.run({{i + 1, ParamType::Int32}, {name, ParamType::String}});
        // Weights run 1, 1/2, 1/3 …; with three types the total is 11/6, so the shares come to
        // about 55%, 27% and 18%.
        weights << 1.0 / (1 + i);
        total += weights.last();
        ++counts.listTypes;
    }

    // List records by type and month; a personnel number once per type and month.
    Batch record(main, QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb, DateOUT) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"));
    const int months = size.years * 12;
    const QDate thisMonth(today.year(), today.month(), 1);
    for (int t = 0; t < size.listTypes; ++t) {
        // With 1000 records and three types, this gives 545, 273 and 182.
        const int perType = int(std::lround(size.listRecords * weights[t] / total));
        for (int m = 0; m < months; ++m) {
            // Each month gets perType / months, plus one more with probability (perType % months)
            // / months, capped at the employee count: 545 over 24 months gives 22 a month (528 in
            // all), with one more in about 17 of the 24.
            const int inMonth = std::min(size.employees, perType / months + (int(rng.bounded(quint32(months))) < perType % months ? 1 : 0));
            const QDate month = thisMonth.addMonths(-m);
            const int start = int(rng.bounded(quint32(size.employees)));
            // Within one type and month, k stays below the employee count, so with a stride
            // coprime to it no personnel number repeats; when 7 divides the count, the stride is
            // 1.
            for (int k = 0; k < inMonth; ++k) {
                // Stride 7 visits every number before repeating when 7 does not divide the count.
                const int tab = 1001 + int((qint64(start) + qint64(k) * (size.employees % 7 ? 7 : 1)) % size.employees);
                // Months before last (m > 1) are done 8 times in 10; this month and last, 3 times
                // in 10.
                const bool done = m > 1 ? rng.bounded(10) < 8 : rng.bounded(10) < 3;
                // Of the unfinished records, 6 in 10 owe nothing and the rest owe 1 to 3.
                const int debt = done ? 0 : (rng.bounded(10) < 6 ? 0 : 1 + int(rng.bounded(3)));
                // A done record leaves on the 28th of its month; an open one gets a null DateOUT.
                record.run({{firstType + t, ParamType::Int32},
                            {tab, ParamType::Int32},
                            {QDateTime(month, QTime(0, 0)), ParamType::DateTime},
                            {done, ParamType::Boolean},
                            {debt, ParamType::Int32},
                            {done ? QVariant(QDateTime(QDate(month.year(), month.month(), 28), QTime(0, 0))) : QVariant(),
                             ParamType::DateTime}});
                ++counts.listRecords;
            }
        }
    }

    transaction.commit();
    // The journal goes back to WAL only after the commit, once no transaction is open.
    if (sqlite)
        pragma.exec(QStringLiteral("PRAGMA dbo.journal_mode = WAL"));
    pragma.finish();
    return counts;
}
