#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class Connection;

// Personnel file: personnel number, full name, department; separated by ";",
// "," or a tab; UTF-8 (with or without BOM) or Windows-1251.
struct PersonnelRow {
    int line = 0;
    int tab = 0;
    QString fio;
    QString department;
};

struct RejectedLine {
    int line = 0;
    QString text;
    QString reason;
};

struct PersonnelFile {
    QVector<PersonnelRow> rows;
    QVector<RejectedLine> rejected;
    QString encoding;   // "UTF-8" or "Windows-1251"
};

struct ImportCounts {
    int inserted = 0;
    int updated = 0;
    int unchanged = 0;
};

QString decodeText(const QByteArray &bytes, QString *encoding = nullptr);
PersonnelFile parsePersonnel(const QByteArray &bytes);
// Inserts new numbers and updates known ones in one transaction. Throws DbError.
ImportCounts importPersonnel(Connection &connection, const QVector<PersonnelRow> &rows);
