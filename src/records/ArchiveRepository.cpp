/*
 * Takes documents, their scanned pages and the group, category and type dictionaries out of one
 * store and writes them into another. Every statement is prepared once in the constructor and
 * reused: a read sets its parameter, closes, reopens and closes again before returning. Reading
 * goes one document at a time: documentKeys lists the keys, document fetches a header with its
 * page list, and pageBytes fetches one scan on demand. Writing resolves a type by its names with
 * typeFor, which caches the dictionaries on first use. addDocument and addPage then insert rows
 * and return the keys the store generated.
 */
#include "ArchiveRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/Connection.h"

using namespace Records;

namespace {

const char *const qryArchiveKeys = R"sql(SELECT id
FROM dbo.Kelvra_Prikaz_Main
ORDER BY id)sql";

// Left joins let a document whose type, category or group is missing still come back, with those
// names null.
const char *const qryArchiveDocument = R"sql(SELECT
  Doc.id,
  Doc.Number,
  Doc.Page_Number,
  Doc.DT,
  Doc.Importance,
  Typ.d_type,
  Cat.CategoryName,
  Gro.GroupName
FROM
  dbo.Kelvra_Prikaz_Main Doc
  left join dbo.Kelvra_Prikaz_Types Typ on (Typ.id = Doc.id_type)
  left join dbo.Kelvra_Prikaz_Categories Cat on (Typ.idCategory = Cat.IdCategory)
  left join dbo.Kelvra_Prikaz_Groups Gro on (Gro.IdGroup = Cat.IdGroup)
WHERE
  Doc.id = :id)sql";

// Pages without a number first on every engine, then as the program shows them.
const char *const qryArchivePages = R"sql(SELECT id, DocPageNo
FROM dbo.Kelvra_Prikaz_Scans
WHERE id_doc = :id
ORDER BY CASE WHEN DocPageNo IS NULL THEN 0 ELSE 1 END, DocPageNo, id)sql";

const char *const qryArchivePageBytes = R"sql(SELECT DocScan
FROM dbo.Kelvra_Prikaz_Scans
WHERE id = :id)sql";

// Both counts come back in one row, so isEmpty needs only one query.
const char *const qryArchiveCounts = R"sql(SELECT
  (SELECT COUNT(*) FROM dbo.Kelvra_Prikaz_Main) AS Documents,
  (SELECT COUNT(*) FROM dbo.Kelvra_Prikaz_Scans) AS Pages)sql";

const char *const qryArchiveGroups = R"sql(SELECT IdGroup, GroupName
FROM dbo.Kelvra_Prikaz_Groups
ORDER BY IdGroup)sql";

const char *const qryArchiveCategories = R"sql(SELECT IdCategory, CategoryName, IdGroup
FROM dbo.Kelvra_Prikaz_Categories
ORDER BY IdCategory)sql";

const char *const qryArchiveTypes = R"sql(SELECT id, d_type, idCategory
FROM dbo.Kelvra_Prikaz_Types
ORDER BY id)sql";

// Groups and categories have no key of the store's own on every engine.
const char *const qryArchiveNextGroup = R"sql(SELECT COALESCE(MAX(IdGroup), 0) + 1 AS IdGroup
FROM dbo.Kelvra_Prikaz_Groups)sql";

// COALESCE makes the first key 1 on an empty table; with keys 3 and 7 present the next key is 8.
const char *const qryArchiveNextCategory = R"sql(SELECT COALESCE(MAX(IdCategory), 0) + 1 AS IdCategory
FROM dbo.Kelvra_Prikaz_Categories)sql";

const char *const qryArchiveInsertGroup = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Groups (IdGroup, GroupName)
VALUES (:IdGroup, :GroupName))sql";

const char *const qryArchiveInsertCategory = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup)
VALUES (:IdCategory, :CategoryName, :IdGroup))sql";

// No key is given for a type; the store generates it and typeFor reads it back.
const char *const qryArchiveInsertType = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Types (d_type, idCategory)
VALUES (:d_type, :idCategory))sql";

const QString kId = QStringLiteral("id");

// Two nulls match and a null never matches a value; otherwise the text must be identical, so
// "Order" and "order" are different names.
bool sameName(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toString() == b.toString();
}

// Same null rule as sameName, but compared as integers, so a parent read from the store matches an
// id given as int.
bool sameKey(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toInt() == b.toInt();
}

} // namespace

ArchiveRepository::ArchiveRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("archive"));
    m_keys = statement(this, "qryArchiveKeys", main, qryArchiveKeys);
    m_document = statement(this, "qryArchiveDocument", main, qryArchiveDocument, {key("id")});
    m_pages = statement(this, "qryArchivePages", main, qryArchivePages, {key("id")});
    m_bytes = statement(this, "qryArchivePageBytes", main, qryArchivePageBytes, {key("id")});
    m_counts = statement(this, "qryArchiveCounts", main, qryArchiveCounts);
    m_groups = statement(this, "qryArchiveGroups", main, qryArchiveGroups);
    m_categories = statement(this, "qryArchiveCategories", main, qryArchiveCategories);
    m_types = statement(this, "qryArchiveTypes", main, qryArchiveTypes);
    m_nextGroup = statement(this, "qryArchiveNextGroup", main, qryArchiveNextGroup);
    m_nextCategory = statement(this, "qryArchiveNextCategory", main, qryArchiveNextCategory);
    m_insertGroup = statement(this, "qryArchiveInsertGroup", main, qryArchiveInsertGroup,
                              {key("IdGroup"), text("GroupName", 20)});
    m_insertCategory = statement(this, "qryArchiveInsertCategory", main, qryArchiveInsertCategory,
                                 {key("IdCategory"), text("CategoryName", 100), int32("IdGroup")});
    m_insertType = statement(this, "qryArchiveInsertType", main, qryArchiveInsertType,
                             {text("d_type", 20), int16("idCategory")});
    // Document and page inserts take their SQL from Statements rather than from this file.
    m_insertDocument = statement(this, "qryADOInsert", main, Statements::qryADOInsert,
                                 {int16("id_type"), text("Number", 20), int16("Page_Number"), dateTime("DT"), boolean("Importance")});
    m_insertPage = statement(this, "qryADOInsertScan", main, Statements::qryADOInsertScan,
                             {int32("id_doc"), int16("DocPageNo"), binary("DocScan")});
}

QVector<int> ArchiveRepository::documentKeys()
{
    QVector<int> keys;
    m_keys->close();
    // Closing before opening re-runs the query, so the keys reflect the store now rather than an
    // earlier read.
    m_keys->open();
    keys.reserve(m_keys->recordCount());
    for (m_keys->first(); !m_keys->eof(); m_keys->next())
        keys.append(m_keys->field(kId).toInt());
    m_keys->close();
    return keys;
}

std::optional<ArchiveRepository::Document> ArchiveRepository::document(int id)
{
    // The parameter is set before the reopen so the query runs for the new id.
    m_document->setParam(kId, id);
    m_document->close();
    m_document->open();
    // No row means the document is gone. The statement is still closed so the next call starts
    // clean.
    if (m_document->recordCount() == 0) {
        m_document->close();
        return std::nullopt;
    }
    Document d;
    d.id = id;
    d.number = m_document->field(QStringLiteral("Number"));
    d.date = m_document->field(QStringLiteral("DT"));
    d.importance = m_document->field(QStringLiteral("Importance"));
    d.pageCounter = m_document->field(QStringLiteral("Page_Number"));
    d.type = m_document->field(QStringLiteral("d_type"));
    d.category = m_document->field(QStringLiteral("CategoryName"));
    d.group = m_document->field(QStringLiteral("GroupName"));
    m_document->close();

    // The page list is read only after the header statement is closed. Pages numbered null, 2, 1
    // come back as null, 1, 2, with ties broken by key.
    m_pages->setParam(kId, id);
    m_pages->close();
    m_pages->open();
    for (m_pages->first(); !m_pages->eof(); m_pages->next())
        d.pages.append({m_pages->field(kId).toInt(), m_pages->field(QStringLiteral("DocPageNo"))});
    m_pages->close();
    return d;
}

// Scan bytes are read one page at a time, so document() never loads them. A page row whose DocScan
// is null gives an empty array, not nothing.
std::optional<QByteArray> ArchiveRepository::pageBytes(int pageId)
{
    m_bytes->setParam(kId, pageId);
    m_bytes->close();
    m_bytes->open();
    std::optional<QByteArray> bytes;
    if (m_bytes->recordCount() > 0)
        bytes = m_bytes->field(QStringLiteral("DocScan")).toByteArray();
    m_bytes->close();
    return bytes;
}

bool ArchiveRepository::isEmpty()
{
    m_counts->close();
    m_counts->open();
    // Both counts must be zero; a store holding pages but no documents is not empty.
    const bool empty = m_counts->field(QStringLiteral("Documents")).toLongLong() == 0
                       && m_counts->field(QStringLiteral("Pages")).toLongLong() == 0;
    m_counts->close();
    return empty;
}

void ArchiveRepository::readDictionaries()
{
    // Reads one dictionary into Named rows. An empty parentField leaves parent null, which is how
    // groups, which have no parent, are kept.
    auto read = [](Dataset &query, const QString &keyField, const QString &nameField, const QString &parentField) {
        QVector<Named> rows;
        query.close();
        query.open();
        for (query.first(); !query.eof(); query.next())
            rows.append({query.field(keyField).toInt(), query.field(nameField),
                         parentField.isEmpty() ? QVariant() : query.field(parentField)});
        query.close();
        return rows;
    };
    m_groupRows = read(*m_groups, QStringLiteral("IdGroup"), QStringLiteral("GroupName"), {});
    m_categoryRows = read(*m_categories, QStringLiteral("IdCategory"), QStringLiteral("CategoryName"), QStringLiteral("IdGroup"));
    m_typeRows = read(*m_types, kId, QStringLiteral("d_type"), QStringLiteral("idCategory"));
    // The flag is set only after all three reads succeed, so a throw part-way leaves the next
    // typeFor to read them again.
    m_dictionariesRead = true;
}

// A linear search where the first row with a matching name and parent wins.
std::optional<int> ArchiveRepository::find(const QVector<Named> &rows, const QVariant &name, const QVariant &parent)
{
    for (const Named &row : rows) {
        if (sameName(row.name, name) && sameKey(row.parent, parent))
            return row.id;
    }
    return std::nullopt;
}

int ArchiveRepository::nextKey(Dataset &maxKey, const QString &field)
{
    return scalar(maxKey, field).toInt();
}

QVariant ArchiveRepository::typeFor(const QVariant &group, const QVariant &category, const QVariant &type)
{
    // No type name gives a null key. In that case neither the group nor the category is looked up
    // or made, even if they are named.
    if (type.isNull())
        return {};
    if (!m_dictionariesRead)
        readDictionaries();
    QVariant groupId;
    // A null group leaves groupId null, so the category is matched or made with a null parent.
    if (!group.isNull()) {
        std::optional<int> found = find(m_groupRows, group, {});
        if (!found) {
            // The new group key is MAX+1 read inside the caller's transaction, and it is inserted
            // explicitly because groups have no generated key.
            found = nextKey(*m_nextGroup, QStringLiteral("IdGroup"));
            m_insertGroup->setParam(QStringLiteral("IdGroup"), *found);
            m_insertGroup->setParam(QStringLiteral("GroupName"), group);
            m_insertGroup->execute();
            // The new row is appended to the cache, so a later document naming the same group
            // finds it without another insert.
            m_groupRows.append({*found, group, {}});
        }
        groupId = *found;
    }
    QVariant categoryId;
    if (!category.isNull()) {
        // A category is matched by name and group key, so the same category name under two groups
        // makes two rows.
        std::optional<int> found = find(m_categoryRows, category, groupId);
        if (!found) {
            found = nextKey(*m_nextCategory, QStringLiteral("IdCategory"));
            m_insertCategory->setParam(QStringLiteral("IdCategory"), *found);
            m_insertCategory->setParam(QStringLiteral("CategoryName"), category);
            m_insertCategory->setParam(QStringLiteral("IdGroup"), groupId);
            m_insertCategory->execute();
            m_categoryRows.append({*found, category, groupId});
        }
        categoryId = *found;
    }
    // With group "A", category "B" and type "C" all new, this makes group 1, then category 1 under
    // it, then type "C" under category 1, and returns the type's generated key.
    std::optional<int> found = find(m_typeRows, type, categoryId);
    if (!found) {
        m_insertType->setParam(QStringLiteral("d_type"), type);
        m_insertType->setParam(QStringLiteral("idCategory"), categoryId);
        found = m_insertType->executeReturningKey(QStringLiteral("dbo.Kelvra_Prikaz_Types"), kId).toInt();
        m_typeRows.append({*found, type, categoryId});
    }
    return *found;
}

int ArchiveRepository::addDocument(const QVariant &typeId, const QVariant &number, const QVariant &date,
                                   const QVariant &importance, int pageCounter)
{
    m_insertDocument->setParam(QStringLiteral("id_type"), typeId);
    m_insertDocument->setParam(QStringLiteral("Number"), number);
    // The page counter is stored as given; it is not derived from the pages added afterwards.
    m_insertDocument->setParam(QStringLiteral("Page_Number"), pageCounter);
    m_insertDocument->setParam(QStringLiteral("DT"), date);
    m_insertDocument->setParam(QStringLiteral("Importance"), importance);
    return m_insertDocument->executeReturningKey(QStringLiteral("dbo.Kelvra_Prikaz_Main"), kId).toInt();
}

int ArchiveRepository::addPage(int documentId, const QVariant &number, const QByteArray &bytes)
{
    m_insertPage->setParam(QStringLiteral("id_doc"), documentId);
    m_insertPage->setParam(QStringLiteral("DocPageNo"), number);
    m_insertPage->setParam(QStringLiteral("DocScan"), bytes);
    const int id = m_insertPage->executeReturningKey(QStringLiteral("dbo.Kelvra_Prikaz_Scans"), kId).toInt();
    // Clearing DocScan after the insert stops the statement from keeping the last scan's bytes
    // between calls.
    m_insertPage->setParam(QStringLiteral("DocScan"), QVariant());   // the bytes are not kept
    return id;
}
