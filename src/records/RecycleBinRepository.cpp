/*
 * Reads, restores and purges the recycle bin held in Kelvra_Bin_Documents and Kelvra_Bin_Pages. Ad
 * hoc statements go through query, which builds a dataset and declares each bind's parameter kind
 * from the QVariant it carries; exec and scalarInt wrap it for writes and single values and delete
 * the dataset when they return. Each restore and purge runs in one Transaction and reaches commit
 * only after every step succeeded: it reads the bin row, writes it back to the live tables, with
 * its old key where keepsKeys allows and otherwise the store's new key, then deletes the bin row.
 * On a server the bin is emptied by the store's own procedure; on SQLite it is emptied here by
 * date.
 */
#include "RecycleBinRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Transaction.h"

#include <QSet>
#include <memory>

using namespace Records;

namespace {

// Date-times, byte arrays, booleans and strings get their own kinds, with strings sized 200.
// Everything else is declared a 32-bit integer, including ints and a null QVariant() of no type.
// So the nulls restoreDocument passes for Page_Number or id_type are declared as integers.
ParamDecl declFor(const QString &name, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return dateTime(qPrintable(name));
    case QMetaType::QByteArray:
        return binary(qPrintable(name));
    case QMetaType::Bool:
        return boolean(qPrintable(name));
    case QMetaType::QString:
        return text(qPrintable(name), 200);
    default:
        return int32(qPrintable(name));
    }
}

} // namespace

RecycleBinRepository::RecycleBinRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("recycleBin"));
}

// Both restores use this to choose between inserting with the old id and letting the store assign
// a key that lastInsertedKey then reads back.
bool RecycleBinRepository::keepsKeys() const
{
    // SQL Server gives a key of its own unless IDENTITY_INSERT, which needs the right to alter the table.
    return m_main.dialect().engine() != SqlDialect::Engine::SqlServer;
}

// The dataset is parented to this repository, and exec and scalarInt also hold it in a unique_ptr
// so it is freed at once. Each pair both declares and sets its parameter under the same name, so
// every :name in the SQL needs a pair of that name.
Dataset *RecycleBinRepository::query(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    auto *dataset = new Dataset(QStringLiteral("qryBin"), &m_main, this);
    dataset->setSql(sql);
    for (const auto &[name, value] : binds) {
        dataset->declareParam(declFor(name, value));
        dataset->setParam(name, value);
    }
    return dataset;
}

int RecycleBinRepository::exec(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    std::unique_ptr<Dataset> dataset(query(sql, binds));
    return dataset->execute();
}

// Gives 0 when the query returns no row, and also when the first field is NULL, since toInt of a
// null reads 0.
int RecycleBinRepository::scalarInt(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    std::unique_ptr<Dataset> dataset(query(sql, binds));
    dataset->open();
    const int value = dataset->recordCount() > 0 ? dataset->value(0, 0).toInt() : 0;
    dataset->close();
    return value;
}

// Closes first, so a window can call this again on the same open dataset to refresh it.
void RecycleBinRepository::openItems(Dataset &dataset)
{
    dataset.close();
    // Documents come with IsDocument 1 and a count of their pages kept WithDocument. Pages deleted
    // on their own come with IsDocument 0 and a count of 1. The left join keeps a page whose
    // document is no longer live, with Number and DT then null. ORDER BY 8 DESC, 1 DESC sorts by
    // DeletedAt, the eighth column, then by BinId.
    dataset.setSql(QStringLiteral(
        "SELECT b.BinId, 1 AS IsDocument, b.id AS DocumentId, b.Number, b.DT, b.Page_Number AS DocPageNo,\n"
        "  (SELECT COUNT(*) FROM dbo.Kelvra_Bin_Pages p WHERE p.id_doc = b.id AND p.WithDocument = :yes) AS CountPageNo,\n"
        "  b.DeletedAt, b.DeletedBy, b.Workstation, 'документ' AS ItemText\n"
        "FROM dbo.Kelvra_Bin_Documents b\n"
        "UNION ALL\n"
        "SELECT p.BinId, 0, p.id_doc, m.Number, m.DT, p.DocPageNo, 1, p.DeletedAt, p.DeletedBy, p.Workstation, 'страница'\n"
        "FROM dbo.Kelvra_Bin_Pages p\n  LEFT JOIN dbo.Kelvra_Prikaz_Main m ON (m.id = p.id_doc)\n"
        "WHERE p.WithDocument = :no\n"
        "ORDER BY 8 DESC, 1 DESC"));
    // Declared once: the window reads its bin again with the same dataset.
    if (dataset.params().isEmpty()) {
        dataset.declareParam(boolean("yes"));
        dataset.declareParam(boolean("no"));
    }
    dataset.setParam(QStringLiteral("yes"), true);
    dataset.setParam(QStringLiteral("no"), false);
    dataset.open();
}

QVector<RecycleBinRepository::Item> RecycleBinRepository::items()
{
    // A local dataset with no parent, closed before the list is returned, so the caller gets plain
    // values only.
    Dataset list(QStringLiteral("qryBinItems"), &m_main);
    openItems(list);
    QVector<Item> items;
    for (list.first(); !list.eof(); list.next()) {
        Item item;
        item.binId = list.field(QStringLiteral("BinId")).toInt();
        item.isDocument = list.field(QStringLiteral("IsDocument")).toInt() == 1;
        item.documentId = list.field(QStringLiteral("DocumentId")).toInt();
        item.number = list.field(QStringLiteral("Number")).toString().trimmed();
        item.date = list.field(QStringLiteral("DT")).toDateTime();
        item.pageNo = list.field(QStringLiteral("DocPageNo")).toInt();
        // A page row's CountPageNo of 1 is dropped, so pages stays 0 for every page.
        item.pages = item.isDocument ? list.field(QStringLiteral("CountPageNo")).toInt() : 0;
        item.deletedAt = list.field(QStringLiteral("DeletedAt")).toDateTime();
        item.deletedBy = list.field(QStringLiteral("DeletedBy")).toString();
        item.workstation = list.field(QStringLiteral("Workstation")).toString();
        items << item;
    }
    list.close();
    return items;
}

// The counter is raised before the page is inserted. An UPDATE that touches no row means the
// document's row is gone, and the method throws before anything is written.
RecycleBinRepository::RestoredPage RecycleBinRepository::restorePage(int binId)
{
    Transaction transaction(m_main);
    const QList<QPair<QString, QVariant>> bin{{QStringLiteral("b"), binId}};
    std::unique_ptr<Dataset> stored(query(QStringLiteral(
        "SELECT id, id_doc, DocPageNo, DocScan FROM dbo.Kelvra_Bin_Pages WHERE BinId = :b"), bin));
    stored->open();
    // No row means another workstation already restored or purged this bin entry.
    if (stored->recordCount() == 0)
        throw DbError(QStringLiteral("Этой страницы уже нет в корзине: её восстановили или удалили навсегда на другом рабочем месте."));
    RestoredPage restored;
    // All values are taken before close, because close releases the row.
    const int oldId = stored->field(QStringLiteral("id")).toInt();
    restored.documentId = stored->field(QStringLiteral("id_doc")).toInt();
    const int oldNumber = stored->field(QStringLiteral("DocPageNo")).toInt();
    const QByteArray bytes = stored->field(QStringLiteral("DocScan")).toByteArray();
    stored->close();

    // The counter first, by the store, as when a page is added.
    std::unique_ptr<Dataset> counter(statement(nullptr, "qryADOPageCountUpdate", m_main, Statements::qryADOPageCountUpdate,
                                               {int16("Page_Change", false), key("id")}));
    counter->setParam(QStringLiteral("Page_Change"), 1);
    counter->setParam(QStringLiteral("id"), restored.documentId);
    if (counter->execute() == 0)
        throw DbError(QStringLiteral("Документа этой страницы больше нет; восстановите сначала документ из корзины."));

    std::unique_ptr<Dataset> numbers(query(QStringLiteral("SELECT DocPageNo FROM dbo.Kelvra_Prikaz_Scans WHERE id_doc = :d"),
                                           {{QStringLiteral("d"), restored.documentId}}));
    numbers->open();
    QSet<int> taken;
    for (numbers->first(); !numbers->eof(); numbers->next())
        taken.insert(numbers->field(QStringLiteral("DocPageNo")).toInt());
    numbers->close();
    // The free number is sought among the pages read after the counter was raised, in the same
    // transaction. For example, old number 3 with pages {1, 2, 3, 4} taken gives 5. An old number
    // of 0 or below starts the search at 1.
    restored.pageNo = qMax(1, oldNumber);
    while (taken.contains(restored.pageNo))
        ++restored.pageNo;

    QList<QPair<QString, QVariant>> values{{QStringLiteral("id_doc"), restored.documentId},
                                           {QStringLiteral("DocPageNo"), restored.pageNo},
                                           {QStringLiteral("DocScan"), bytes}};
    // With the old id prepended, the restored page keeps the key it had before deletion.
    if (keepsKeys()) {
        values.prepend({QStringLiteral("id"), oldId});
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id, id_doc, DocPageNo, DocScan) VALUES (:id, :id_doc, :DocPageNo, :DocScan)"),
             values);
        restored.pageId = oldId;
    } else {
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (:id_doc, :DocPageNo, :DocScan)"), values);
        restored.pageId = m_main.lastInsertedKey(QStringLiteral("dbo.Kelvra_Prikaz_Scans"), QStringLiteral("id")).toInt();
    }
    // The bin row is removed only after the insert succeeded, in the same transaction, so the page
    // is never in both places once committed.
    exec(QStringLiteral("DELETE FROM dbo.Kelvra_Bin_Pages WHERE BinId = :b"), bin);
    // Read back from the store rather than computed, so it shows the counter after this restore's
    // +1.
    restored.counter = scalarInt(QStringLiteral("SELECT Page_Number FROM dbo.Kelvra_Prikaz_Main WHERE id = :d"),
                                 {{QStringLiteral("d"), restored.documentId}});
    transaction.commit();
    return restored;
}

int RecycleBinRepository::restoreDocument(int binId)
{
    Transaction transaction(m_main);
    const QList<QPair<QString, QVariant>> bin{{QStringLiteral("b"), binId}};
    std::unique_ptr<Dataset> stored(query(QStringLiteral(
        "SELECT id, Number, Page_Number, DT, Importance, id_type FROM dbo.Kelvra_Bin_Documents WHERE BinId = :b"), bin));
    stored->open();
    if (stored->recordCount() == 0)
        throw DbError(QStringLiteral("Этого документа уже нет в корзине: его восстановили или удалили навсегда на другом рабочем месте."));
    // The pairs are in the fixed order Number, Page_Number, DT, Importance, id_type. The indices 1
    // and 4 below rely on that order. The id is prepended only afterwards, because prepending
    // first would shift them.
    const int oldId = stored->field(QStringLiteral("id")).toInt();
    QList<QPair<QString, QVariant>> values{{QStringLiteral("Number"), stored->field(QStringLiteral("Number")).toString()},
                                           {QStringLiteral("Page_Number"), stored->field(QStringLiteral("Page_Number"))},
                                           {QStringLiteral("DT"), stored->field(QStringLiteral("DT"))},
                                           {QStringLiteral("Importance"), stored->field(QStringLiteral("Importance")).toBool()},
                                           {QStringLiteral("id_type"), stored->field(QStringLiteral("id_type"))}};
    stored->close();
    // Kept as the declared kinds, whatever the driver returned.
    values[1].second = values[1].second.isNull() ? QVariant() : QVariant(values[1].second.toInt());
    values[4].second = values[4].second.isNull() ? QVariant() : QVariant(values[4].second.toInt());

    int id = oldId;
    if (keepsKeys()) {
        values.prepend({QStringLiteral("id"), oldId});
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (id, Number, Page_Number, DT, Importance, id_type)\n"
                            "VALUES (:id, :Number, :Page_Number, :DT, :Importance, :id_type)"), values);
    } else {
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type)\n"
                            "VALUES (:Number, :Page_Number, :DT, :Importance, :id_type)"), values);
        id = m_main.lastInsertedKey(QStringLiteral("dbo.Kelvra_Prikaz_Main"), QStringLiteral("id")).toInt();
    }
    // Only pages marked WithDocument are copied, each repointed from the old id_doc to the new
    // key. Pages deleted on their own stay in the bin. When keys are kept, each page keeps its own
    // id as well.
    const QList<QPair<QString, QVariant>> pages{{QStringLiteral("newId"), id}, {QStringLiteral("oldId"), oldId}, {QStringLiteral("yes"), true}};
    if (keepsKeys())
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id, id_doc, DocPageNo, DocScan)\n"
                            "SELECT id, :newId, DocPageNo, DocScan FROM dbo.Kelvra_Bin_Pages WHERE id_doc = :oldId AND WithDocument = :yes"),
             pages);
    else
        exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan)\n"
                            "SELECT :newId, DocPageNo, DocScan FROM dbo.Kelvra_Bin_Pages WHERE id_doc = :oldId AND WithDocument = :yes"),
             pages);
    // The bin's pages are deleted only after they were copied, and the document's bin row last;
    // all of this is in one transaction.
    exec(QStringLiteral("DELETE FROM dbo.Kelvra_Bin_Pages WHERE id_doc = :oldId AND WithDocument = :yes"),
         {{QStringLiteral("oldId"), oldId}, {QStringLiteral("yes"), true}});
    exec(QStringLiteral("DELETE FROM dbo.Kelvra_Bin_Documents WHERE BinId = :b"), bin);
    transaction.commit();
    return id;
}

RecycleBinRepository::Purged RecycleBinRepository::purge(int days)
{
    const SqlDialect::Engine engine = m_main.dialect().engine();
    // Every engine other than SQLite takes this branch.
    if (engine != SqlDialect::Engine::Sqlite) {
        // A server's bin is emptied by its own procedure alone (run as the owner);
        // its audit trigger writes down each item erased.
        Transaction transaction(m_main);
        // PostgreSQL calls a function that returns a row, and the other server runs a procedure.
        // Both are read as one row of documents, then pages. With no row back, both counts are 0.
        std::unique_ptr<Dataset> erased(query(engine == SqlDialect::Engine::PostgreSql
                                                  ? QStringLiteral("SELECT documents, pages FROM dbo.kelvra_bin_purge(:days)")
                                                  : QStringLiteral("EXEC dbo.Kelvra_Bin_Purge :days"),
                                              {{QStringLiteral("days"), days}}));
        erased->open();
        Purged purged;
        purged.documents = erased->recordCount() > 0 ? erased->value(0, 0).toInt() : 0;
        purged.pages = erased->recordCount() > 0 ? erased->value(0, 1).toInt() : 0;
        erased->close();
        transaction.commit();
        return purged;
    }
    // The cutoff is now, in local time, minus days. With days = 30, everything deleted more than
    // 30 days ago is erased; with days = 0, everything deleted before now. Pages go first, by
    // their own DeletedAt, then documents.
    const QList<QPair<QString, QVariant>> cutoff{{QStringLiteral("cutoff"), QDateTime::currentDateTime().addDays(-days)}};
    Transaction transaction(m_main);
    Purged purged;
    purged.pages = exec(QStringLiteral("DELETE FROM dbo.Kelvra_Bin_Pages WHERE DeletedAt < :cutoff"), cutoff);
    purged.documents = exec(QStringLiteral("DELETE FROM dbo.Kelvra_Bin_Documents WHERE DeletedAt < :cutoff"), cutoff);
    transaction.commit();
    return purged;
}
