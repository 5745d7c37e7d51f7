#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QIODevice;
class QStringDecoder;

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

// The encoding of a personnel file: "UTF-8" when every byte sequence is UTF-8;
// a file with whole UTF-8 sequences and a bad byte throws DbError naming the
// line and the byte's place in it. Only a file without any whole sequence of
// two or more bytes may be "Windows-1251", when the text reads as Russian in
// it. Anything else (KOI8-R, DOS 866, UTF-16) throws DbError asking for --encoding. Reads the
// device through and puts it back at its start.
QString detectPersonnelEncoding(QIODevice &device);

// Reads a personnel file line by line, so that memory does not grow with the
// file. Good lines come out of next(); every rejected line goes to onRejected,
// quoted at most 80 characters long. A first line whose number field holds
// nothing numeric at all is a header; digits of any script are digits.
class PersonnelReader {
public:
    static constexpr int MaxQuoted = 80;
    static constexpr qint64 MaxLineBytes = 64 * 1024;
    static constexpr int MaxEmployees = 1000000;

    // encoding: a name such as "UTF-8", "Windows-1251", "KOI8-R"; throws DbError for an unknown one.
    PersonnelReader(QIODevice &device, const QString &encoding);
    ~PersonnelReader();
    PersonnelReader(const PersonnelReader &) = delete;
    PersonnelReader &operator=(const PersonnelReader &) = delete;

    // The next good row; false at the end. Throws DbError past MaxEmployees distinct numbers.
    bool next(PersonnelRow &row);

    std::function<void(const RejectedLine &)> onRejected;
    const QString &encoding() const { return m_encoding; }
    int rejectedCount() const { return m_rejected; }
    // The first line when it was taken for the columns' names; empty otherwise.
    const QString &header() const { return m_header; }

private:
    bool nextLine(QString &line, int &lineNo);
    bool accept(const QString &line, int lineNo, PersonnelRow &row);
    void reject(int lineNo, const QString &line, const QString &reason);

    QIODevice &m_device;
    QString m_encoding;
    std::unique_ptr<QStringDecoder> m_decoder;   // null: Windows-1251 by the table
    QStringList m_pending;                       // pieces of a line split at lone CRs
    int m_lineNo = 0;
    int m_pendingLineNo = 0;
    QChar m_separator;
    bool m_anyLine = false;
    QString m_header;
    int m_rejected = 0;
    QHash<int, int> m_seen;   // personnel number -> line
};

PersonnelFile parsePersonnel(const QByteArray &bytes);
// Inserts new numbers and updates known ones in one transaction. Throws DbError.
ImportCounts importPersonnel(Connection &connection, const QVector<PersonnelRow> &rows);
// The same, row by row as the reader gives them; nothing is committed when no
// row was good.
ImportCounts importPersonnel(Connection &connection, PersonnelReader &reader);
