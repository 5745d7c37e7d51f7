#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

class Connection;
class QImage;

struct DemoCounts {
    int documents = 0;
    int pages = 0;
    int employees = 0;
    int listTypes = 0;
    int listRecords = 0;
};

// The document types of the program's group and of the secretary's, as the
// generators file documents under them. Throws DbError when either has none.
struct DemoTypes {
    QVector<int> own;
    QVector<int> secretary;
};
DemoTypes demoDocumentTypes(Connection &main);

// A generated picture as the JPEG a page stores.
QByteArray demoJpeg(const QImage &image, int quality);

// A scanned-looking A4 page: the heading, the number and date, lines of text.
QByteArray demoPageJpeg(const QString &heading, const QString &number, const QDate &date, int page, int pages);

// Fills an empty store with a believable office, all in one transaction.
// Throws DbError when the store already holds documents or list records.
DemoCounts fillDemo(Connection &main, const QDate &today = QDate::currentDate(), quint32 seed = 35);
