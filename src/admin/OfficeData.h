#pragma once

#include "DemoData.h"

#include <QByteArray>
#include <QDate>
#include <QSize>

class Connection;

// How much an office gathers in ten years. The defaults are the size the
// program is measured at; smaller sizes serve the tests.
struct OfficeSize {
    int years = 10;
    int documents = 30000;
    int pages = 118000;
    int employees = 3000;
    int listTypes = 40;
    int listRecords = 200000;
    int pagePool = 16;                    // distinct page pictures, reused
    QSize pagePixels = QSize(827, 1169);  // A4 at 100 dpi

    // Every count multiplied by `factor` (at least one of each).
    OfficeSize scaled(double factor) const;
};

// A scanned A4 page: heading, lines of text, a stamp; `variant` makes each differ.
QByteArray officePageJpeg(const QSize &pixels, int variant);

// Fills an empty store with ten years of an office: documents of both groups
// dated over the years (ids grow with dates), their pages from a pool of page
// pictures, employees, list types and list records by month. One transaction;
// throws DbError when the store already holds documents or list records.
DemoCounts fillOffice(Connection &main, const OfficeSize &size = OfficeSize(),
                      const QDate &today = QDate::currentDate(), quint32 seed = 35);
