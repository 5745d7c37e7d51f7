#include "DocumentsRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/Connection.h"
#include "data/Transaction.h"

using namespace Records;

DocumentsRepository::DocumentsRepository(Connection &main, QObject *parent) : QObject(parent), m_main(main)
{
    setObjectName(QStringLiteral("documents"));
    m_insert = statement(this, "qryADOInsert", main, Statements::qryADOInsert,
                         {int16("id_type"), text("Number", 20), int16("Page_Number"), dateTime("DT"), boolean("Importance")});
    m_delete = statement(this, "qryADODel", main, Statements::qryADODel, {key("id")});
}

QList<Dataset *> DocumentsRepository::datasets() const
{
    return {m_insert, m_delete};
}

int DocumentsRepository::add(const NewDocument &document, const QString &numberCaption)
{
    // Every value is checked before the store is touched.
    m_insert->setParam(QStringLiteral("Number"), document.number, numberCaption);
    m_insert->setParam(QStringLiteral("Page_Number"), 0);
    m_insert->setParam(QStringLiteral("DT"), document.date);
    m_insert->setParam(QStringLiteral("Importance"), document.important);
    m_insert->setParam(QStringLiteral("id_type"), document.typeId);
    const QString table = QStringLiteral("dbo.Kelvra_Prikaz_Main");
    // Where the key comes back with the INSERT, that one statement is the whole
    // operation (two round trips fewer); elsewhere the key is read after it, in
    // the same transaction.
    if (m_main.hasReturning())
        return m_insert->executeReturningKey(table, QStringLiteral("id")).toInt();
    Transaction transaction(m_main);
    const int id = m_insert->executeReturningKey(table, QStringLiteral("id")).toInt();
    transaction.commit();
    return id;
}

void DocumentsRepository::remove(int documentId)
{
    m_delete->setParam(QStringLiteral("id"), documentId);
    m_delete->execute();
}
