#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>
#include <stdexcept>

// An archive any program can read: one folder per document holding its pages
// exactly as stored and a document.json describing it, and index.csv over them.

// The archive cannot be written or read; the text says why, naming the file.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace Archive {

inline const QString DocumentFile = QStringLiteral("document.json");
inline const QString IndexFile = QStringLiteral("index.csv");
inline const QString Format = QStringLiteral("kelvra-archive-document");
inline constexpr int Version = 1;

// Values the store may hold as null are QVariants, null when they are.
struct Page {
    QString file;                    // in the document's folder
    QVariant number;                 // the stored page number
    std::optional<qint64> bytes;     // the file's size, when given
    QByteArray sha256;               // lower-case hex, when given
    std::optional<QString> text;     // the recognised text, where there is some
};

struct Document {
    std::optional<int> key;          // the key in the store it came from
    QVariant type;
    QVariant category;
    QVariant group;
    QVariant number;
    QVariant date;                   // QDateTime, or null
    QVariant importance;             // bool, or null
    QVector<Page> pages;             // in page order
};

// "<date>_<type>_<number>": what a document's folder is called before it is
// made unique, without what Windows or Linux refuse in a name.
QString folderName(const QVariant &date, const QVariant &type, const QVariant &number);

// Hands out folder names no other folder of the archive has, as Windows
// compares them (letter case aside): a second one gets "_2", and so on.
class FolderNames {
public:
    QString unique(const QString &name);

private:
    QSet<QString> m_used;
};

// The page's file: its place in the page order, padded to the count's width
// (at least three digits), and the extension of its content ("001.jpg").
QString pageFileName(int order, int count, const QByteArray &bytes);

QByteArray documentJson(const Document &document);
// Reads a document.json; `where` names it in the messages. Throws ArchiveError.
Document parseDocumentJson(const QByteArray &json, const QString &where);

// The index's first line and a document's line (CSV as the lists are
// exported: ';', CRLF, text cells never taken for formulas).
QByteArray indexHeader();
QByteArray indexLine(const QString &folder, const Document &document);

} // namespace Archive
