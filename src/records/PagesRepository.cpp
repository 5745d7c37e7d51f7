/*
 * Keeps a document's scanned pages and its stored page counter in step: add and remove each open a
 * transaction, change the counter through changeCounter, and commit only once page and counter
 * agree. Where the connection can return values, the counter comes back from the UPDATE and the
 * page is counted, stored and numbered in a single statement. Elsewhere the count and counter are
 * read by separate statements inside the same transaction. Every statement is prepared once in the
 * constructor and rebound per call.
 */
#include "PagesRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Transaction.h"

using namespace Records;

namespace {

const QString kId = QStringLiteral("id");

} // namespace

PagesRepository::PagesRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("pages"));
    m_count = statement(this, "qryADODocPageNo", main, Statements::qryADODocPageNo, {key("pID")});
    m_insert = statement(this, "qryADOInsertScan", main, Statements::qryADOInsertScan,
                         {int32("id_doc"), int16("DocPageNo"), binary("DocScan")});
    m_insertNumbered = statement(this, "qryADOInsertScanNumbered", main, Statements::qryADOInsertScanNumbered,
                                 {int32("id_doc"), binary("DocScan"), key("pID")});
    m_delete = statement(this, "qryADOScanDelete", main, Statements::qryADOScanDelete, {key("id")});
    m_changeCounter = statement(this, "qryADOPageCountUpdate", main, Statements::qryADOPageCountUpdate,
                                {int16("Page_Change", false), key("id")});
    m_renumber = statement(this, "qryADODcPageNoModyfi", main, Statements::qryADODcPageNoModyfi,
                           {int16("NewPageNo"), key("id")});
    m_readCounter = statement(this, "qryPageCounter", main, Statements::qryPageCounter, {key("id")});
    m_pageDocument = statement(this, "qryPageDocument", main, Statements::qryPageDocument, {key("id")});
}

QList<Dataset *> PagesRepository::datasets() const
{
    return {m_count, m_insert, m_insertNumbered, m_delete, m_changeCounter, m_renumber, m_readCounter, m_pageDocument};
}

int PagesRepository::countPages(int documentId)
{
    m_count->setParam(QStringLiteral("pID"), documentId);
    return scalar(*m_count, QStringLiteral("CountPageNo")).toInt();
}

int PagesRepository::counter(int documentId)
{
    m_readCounter->setParam(kId, documentId);
    return scalar(*m_readCounter, QStringLiteral("Page_Number")).toInt();
}

PagesRepository::Added PagesRepository::add(int documentId, const QByteArray &bytes)
{
    Transaction transaction(m_main);
    // The counter first: the document's row stays held until the commit.
    Added added;
    const CounterChange change = changeCounter(documentId, 1);
    // No document row to count the page on: it was deleted meanwhile, and the
    // page would be stored for nobody.
    if (!change.found)
        throw DbError(QStringLiteral("Запись документа, к которому добавляется страница, удалена на другом рабочем месте; "
                                     "ничего не сохранено. Обновите список."));

    if (m_main.hasReturning()) {
        insertNumbered(documentId, bytes, added);
    } else {
        // Counted after the counter is raised, so a page another workstation added before is
        // already in the count: three stored pages give number 4.
        added.pageNo = countPages(documentId) + 1;
        m_insert->setParam(QStringLiteral("id_doc"), documentId);
        m_insert->setParam(QStringLiteral("DocPageNo"), added.pageNo);
        m_insert->setParam(QStringLiteral("DocScan"), bytes);
        added.pageId = m_insert->executeReturningKey(QStringLiteral("dbo.Kelvra_Prikaz_Scans"), kId).toInt();
        m_insert->setParam(QStringLiteral("DocScan"), QVariant());   // the bytes are not kept
    }
    // Without returning support the counter is read again, still inside the transaction.
    added.counter = change.counter ? *change.counter : counter(documentId);
    transaction.commit();
    return added;
}

void PagesRepository::insertNumbered(int documentId, const QByteArray &bytes, Added &added)
{
    // Counted, stored and numbered in one round trip.
    m_insertNumbered->setParam(QStringLiteral("id_doc"), documentId);
    // The same document id is bound twice: once for the new page's row, once as pID for the count
    // it is numbered by.
    m_insertNumbered->setParam(QStringLiteral("pID"), documentId);
    m_insertNumbered->setParam(QStringLiteral("DocScan"), bytes);
    m_insertNumbered->close();
    // Reopening runs the statement; its single result row carries the new key, the number and the
    // pages it counted.
    m_insertNumbered->open();
    m_insertNumbered->setParam(QStringLiteral("DocScan"), QVariant());   // the bytes are not kept
    if (m_insertNumbered->recordCount() == 0)
        throw DbError(QStringLiteral("Страница не сохранена: хранилище не вернуло её ключ."));
    added.pageId = m_insertNumbered->field(kId).toInt();
    added.pageNo = m_insertNumbered->field(QStringLiteral("DocPageNo")).toInt();
    QVector<QPair<int, int>> before;
    const QString counted = m_insertNumbered->field(QStringLiteral("PagesBefore")).toString();
    // PagesBefore is key:number pairs joined by commas, so "12:1,15:2" gives (12,1),(15,2); an
    // empty text still sets pagesBefore, to an empty list.
    for (const QString &page : counted.split(QLatin1Char(','), Qt::SkipEmptyParts))
        before.append({page.section(QLatin1Char(':'), 0, 0).toInt(), page.section(QLatin1Char(':'), 1, 1).toInt()});
    added.pagesBefore = before;
    m_insertNumbered->close();
}

PagesRepository::CounterChange PagesRepository::changeCounter(int documentId, int by)
{
    m_changeCounter->setParam(QStringLiteral("Page_Change"), by);
    m_changeCounter->setParam(kId, documentId);
    CounterChange change;
    // The row stays held until the commit: the value the UPDATE returns is the
    // counter the commit leaves, and no statement needs to read it again.
    if (m_main.hasReturning()) {
        // An empty list means no row matched, so the document is gone; otherwise the first value
        // is the counter after the change.
        const QVariantList counters = m_changeCounter->executeReturning(QStringLiteral("Page_Number"));
        change.found = !counters.isEmpty();
        if (change.found)
            change.counter = counters.first().toInt();
        return change;
    }
    // Here only the affected row count is known; counter stays empty and callers read it with
    // counter().
    change.found = m_changeCounter->execute() > 0;
    return change;
}

std::optional<PagesRepository::Removed> PagesRepository::remove(int pageId)
{
    Transaction transaction(m_main);
    m_pageDocument->setParam(kId, pageId);
    // A null document key means the page was not found; nothing is deleted and the transaction is
    // not committed.
    const QVariant document = scalar(*m_pageDocument, QStringLiteral("id_doc"));
    if (document.isNull())
        return std::nullopt;
    m_delete->setParam(kId, pageId);
    // Another workstation deleted it between the two statements: its counter
    // was lowered there.
    if (m_delete->execute() == 0)
        return std::nullopt;
    Removed removed;
    removed.documentId = document.toInt();
    const CounterChange change = changeCounter(removed.documentId, -1);
    // As in add, the counter comes from the UPDATE or is read again before the commit.
    removed.counter = change.counter ? *change.counter : counter(removed.documentId);
    transaction.commit();
    return removed;
}

void PagesRepository::renumber(int pageId, int newNumber)
{
    // Only this page's number changes: no transaction and no counter update, and other pages are
    // not shifted.
    m_renumber->setParam(QStringLiteral("NewPageNo"), newNumber);
    m_renumber->setParam(kId, pageId);
    m_renumber->execute();
}
