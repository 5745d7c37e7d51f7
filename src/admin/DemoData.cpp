/*
 * Fills an empty store with a small, repeatable demonstration office and draws the page pictures
 * it stores. fillDemo refuses a store that already has documents or list records. Otherwise,
 * inside one transaction, it finds the document types through demoDocumentTypes and inserts about
 * 60 documents with pages drawn by demoPageJpeg, then 40 employees, three list types and up to 120
 * list records, and commits. Every random choice comes from one QRandomGenerator seeded by the
 * caller, so the same seed and date give the same rows. demoJpeg is the encoder every drawn
 * picture passes through.
 */
#include "DemoData.h"

#include "AdminStore.h"
#include "data/DbError.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

// Surnames are taken in turn by employee index, so with 40 employees each of the 20 appears twice.
const char *const Surnames[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов",
                                "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов",
                                "Егоров", "Павлов", "Козлов", "Степанов"};
// Each initial carries its own full stop, so two of them follow a surname directly in the name
// format below.
const char *const Names[] = {"А.", "В.", "Г.", "Д.", "Е.", "И.", "К.", "Л.", "М.", "Н.", "О.", "П.", "С.", "Т."};
const char *const Departments[] = {"Цех № 1", "Цех № 2", "Механический цех", "Склад", "Бухгалтерия",
                                   "Отдел кадров", "Транспортный участок", "Лаборатория"};
const char *const Lines[] = {"О проведении инструктажа по охране труда",
                             "О назначении ответственных за пожарную безопасность",
                             "О проведении периодического медицинского осмотра",
                             "Об утверждении инструкций по охране труда",
                             "О проверке знаний требований охраны труда",
                             "О выдаче средств индивидуальной защиты"};

} // namespace

// Encodes into a QBuffer over the returned array, so nothing touches the disk; quality goes to
// Qt's JPEG writer, which takes 0 to 100.
QByteArray demoJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

QByteArray demoPageJpeg(const QString &heading, const QString &number, const QDate &date, int page, int pages)
{
    // The 620 by 877 picture keeps the A4 proportion the header names: 877 / 620 is about 1.41.
    QImage image(620, 877, QImage::Format_RGB32);
    image.fill(QColor(250, 249, 244));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(0, 60, 620, 40), Qt::AlignCenter, QStringLiteral("ПРИКАЗ"));
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(15);
    p.setFont(body);
    // The date and the number share the row at y 120: the date left-aligned in the left half, the
    // number sign and number right-aligned in the right half.
    p.drawText(QRect(60, 120, 250, 24), Qt::AlignLeft, date.toString(QStringLiteral("dd.MM.yyyy")));
    p.drawText(QRect(310, 120, 250, 24), Qt::AlignRight, QStringLiteral("№ ") + number);
    body.setBold(true);
    p.setFont(body);
    // The heading wraps inside a 500 by 50 box, so a long heading takes two lines.
    p.drawText(QRect(60, 170, 500, 50), Qt::AlignCenter | Qt::TextWordWrap, heading);
    // Lines of text drawn as grey strokes, as a scan reads from afar.
    QRandomGenerator rng(quint32(qHash(number) + uint(page)));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 120, 120));
    // The seed mixes the number's hash with the page, so the pages of one document differ while
    // the same number and page always draw the same strokes; rows run every 22 pixels from y 250
    // while below 760, giving 24 strokes 5 pixels high.
    for (int y = 250; y < 760; y += 22) {
        const int width = (y % 154 == 0) ? 200 + int(rng.bounded(200)) : 420 + int(rng.bounded(80));
        p.drawRect(QRect(80, y, width, 5));
    }
    p.setPen(QColor(60, 60, 60));
    body.setBold(false);
    p.setFont(body);
    // The footer gives the page and the page count, right-aligned near the bottom.
    p.drawText(QRect(60, 800, 500, 24), Qt::AlignRight, QStringLiteral("Страница %1 из %2").arg(page).arg(pages));
    p.end();
    // Quality 80 here; the office generator uses 60 for its smaller grey pages.
    return demoJpeg(image, 80);
}

// The lambda collects the id of every type whose category belongs to the named group, joining
// types to categories to groups; it runs once for each of the two groups.
DemoTypes demoDocumentTypes(Connection &main)
{
    auto typeIds = [&](const QString &group) {
        QVector<int> ids;
        for (const auto &row : AdminStatement(main, QStringLiteral(
                                   "SELECT t.id FROM dbo.Kelvra_Prikaz_Types t "
                                   "JOIN dbo.Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory "
                                   "JOIN dbo.Kelvra_Prikaz_Groups g ON g.IdGroup = c.IdGroup WHERE g.GroupName = :g"))
                                   .param(textParam("g"), group)
                                   .rows())
            ids << row.value(0).toInt();
        return ids;
    };
    DemoTypes types{typeIds(QStringLiteral("Kelvra")), typeIds(QStringLiteral("Секретарь"))};
    // An empty list stops here, because the fillers pick from both lists with rng.bounded(size),
    // which needs at least one element.
    if (types.own.isEmpty() || types.secretary.isEmpty())
        throw DbError(QStringLiteral("В хранилище нет типов документов групп 'Kelvra' и 'Секретарь'."));
    return types;
}

DemoCounts fillDemo(Connection &main, const QDate &today, quint32 seed)
{
    // Documents and list records are counted together: any row in either table makes the sum
    // positive, and the fill is refused before anything is written.
    const int existing = AdminStatement(main, QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Prikaz_Main")).scalar().toInt()
                         + AdminStatement(main, QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Poly_Main")).scalar().toInt();
    if (existing > 0)
        throw DbError(QStringLiteral("В хранилище уже есть документы или записи списков: демонстрационные данные "
                                     "заполняют только пустое хранилище."));

    // Every choice below draws from this one generator in a fixed order, so adding or moving a
    // call to rng changes every later row for the same seed.
    QRandomGenerator rng(seed);
    DemoCounts counts;
    // One transaction covers every insert up to the commit at the end; the types are read inside
    // it.
    Transaction transaction(main);

    const DemoTypes types = demoDocumentTypes(main);
    const QVector<int> &own = types.own;
    const QVector<int> &secretary = types.secretary;

    // About 60 documents over the last two years, oldest first so ids grow with dates.
    const int documents = 60;
    QVector<QDate> dates;
    // Each date is 0 to 699 days before today.
    for (int i = 0; i < documents; ++i)
        dates << today.addDays(-int(rng.bounded(700)));
    std::sort(dates.begin(), dates.end());
    for (int i = 0; i < documents; ++i) {
        // Every fifth document (i = 4, 9, 14 …) is filed under a secretary's type: 12 of the 60.
        // Its number gets the "-с" suffix, so the fifth document is numbered 5 with that suffix.
        const bool secretaryDoc = i % 5 == 4;
        const QVector<int> &types = secretaryDoc ? secretary : own;
        const int type = types[int(rng.bounded(int(types.size())))];
        const QString number = QString::number(i + 1) + (secretaryDoc ? QStringLiteral("-с") : QString());
        // One to five pages each.
        const int pages = 1 + int(rng.bounded(5));
        // Times fall between 08:00:00 and 16:59:59.
        const QDateTime dt(dates[i], QTime(8 + int(rng.bounded(9)), int(rng.bounded(60)), int(rng.bounded(60))));
        // Importance is true for about one document in four (bounded(4) == 0).
        AdminStatement(main, QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (id_type, Number, Page_Number, DT, Importance) "
                                            "VALUES (:t, :n, :p, :d, :i)"))
            .param(intParam("t"), type)
            .param(textParam("n", 20), number)
            .param(intParam("p"), pages)
            .param(dateParam("d"), dt)
            .param(boolParam("i"), rng.bounded(4) == 0)
            .execute();
        // The new document's id is read back as the largest id in the table, and the scans below
        // point to it.
        const int id = AdminStatement(main, QStringLiteral("SELECT max(id) FROM dbo.Kelvra_Prikaz_Main")).scalar().toInt();
        // The heading is one of the six lines, picked at random.
        const QString heading = QString::fromUtf8(Lines[rng.bounded(int(std::size(Lines)))]);
        for (int page = 1; page <= pages; ++page) {
            AdminStatement(main, QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (:d, :n, :s)"))
                .param(intParam("d"), id)
                .param(intParam("n"), page)
                .param(blobParam("s"), demoPageJpeg(heading, number, dates[i], page, pages))
                .execute();
            // counts.pages sums every document's pages, so it lies between 60 and 300.
            ++counts.pages;
        }
        ++counts.documents;
    }

    // About 40 employees.
    const int employees = 40;
    QVector<int> tabs;
    for (int i = 0; i < employees; ++i) {
        // Personnel numbers run 1001, 1008, 1015 … up to 1274 for the 40th, seven apart; tabs
        // keeps them for the list records.
        const int tab = 1001 + i * 7;
        tabs << tab;
        const QString fio = QStringLiteral("%1 %2 %3")
                                .arg(QString::fromUtf8(Surnames[i % std::size(Surnames)]),
                                     QString::fromUtf8(Names[rng.bounded(int(std::size(Names)))]),
                                     QString::fromUtf8(Names[rng.bounded(int(std::size(Names)))]));
        AdminStatement(main, QStringLiteral("INSERT INTO Quorin.dbo.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (:t, :f, :d)"))
            .param(intParam("t"), tab)
            .param(textParam("f"), fio)
            .param(textParam("d"), QString::fromUtf8(Departments[rng.bounded(int(std::size(Departments)))]))
            .execute();
        ++counts.employees;
    }

    // Three list types, about 120 records over the last six months.
    const QStringList listTypes = {QStringLiteral("Периодический"), QStringLiteral("Предварительный"), QStringLiteral("Водители")};
    // Each type gets importance 1 to 3 in list order, and its id is read back as the table's
    // largest id.
    QVector<int> typeIdsPoly;
    for (int i = 0; i < listTypes.size(); ++i) {
        AdminStatement(main, QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (:i, :n)"))
            .param(intParam("i"), i + 1)
            .param(textParam("n", 20), listTypes[i])
            .execute();
        typeIdsPoly << AdminStatement(main, QStringLiteral("SELECT max(id) FROM dbo.Kelvra_Poly_Types")).scalar().toInt();
        ++counts.listTypes;
    }
    // List records are dated to the first of a month, counted back from this one.
    const QDate firstOfMonth(today.year(), today.month(), 1);
    for (int i = 0; i < 120; ++i) {
        // The type index runs 0, 1, 2, 1, 0, 2, 0, 1, 2 …: every third record goes to the third
        // type, and the others alternate between the first two by the parity of i.
        const int type = typeIdsPoly[i % 3 == 2 ? 2 : (i % 2)];
        // The month is this one or one of the five before it.
        const QDate month = firstOfMonth.addMonths(-int(rng.bounded(6)));
        const int tab = tabs[int(rng.bounded(int(tabs.size())))];
        // Records two or more months back are done with probability 7 in 10; this month's and last
        // month's with 3 in 10.
        const bool done = month < firstOfMonth.addMonths(-1) ? rng.bounded(10) < 7 : rng.bounded(10) < 3;
        // Of the unfinished records, 6 in 10 owe nothing and the rest owe 1 to 3.
        const int debt = done ? 0 : (rng.bounded(10) < 6 ? 0 : 1 + int(rng.bounded(3)));
        const int inserted = AdminStatement(main, QStringLiteral(
                                                "SELECT count(*) FROM dbo.Kelvra_Poly_Main WHERE id_type = :t AND TabNo = :n AND DateIN = :d"))
                                 .param(intParam("t"), type)
                                 .param(intParam("n"), tab)
                                 .param(dateParam("d"), QDateTime(month, QTime(0, 0)))
                                 .scalar()
                                 .toInt();
        // A record whose type, personnel number and month are already present is skipped, so
        // listRecords can end below 120; the draws for a skipped record have still been made.
        if (inserted > 0)
            continue;
        // A done record gets DateOUT on the 28th of its month, a day every month has; an open one
        // gets a null.
        AdminStatement(main, QStringLiteral("INSERT INTO dbo.Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb, DateOUT) "
                                            "VALUES (:t, :n, :d, :s, :b, :o)"))
            .param(intParam("t"), type)
            .param(intParam("n"), tab)
            .param(dateParam("d"), QDateTime(month, QTime(0, 0)))
            .param(boolParam("s"), done)
            .param(intParam("b"), debt)
            .param(dateParam("o"), done ? QVariant(QDateTime(QDate(month.year(), month.month(), 28), QTime(0, 0))) : QVariant())
            .execute();
        ++counts.listRecords;
    }

    // Nothing above is committed until every insert has succeeded.
    transaction.commit();
    return counts;
}
