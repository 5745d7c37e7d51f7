/*
 * Prepares four parameterised statements on the main connection once, in the constructor, as
 * children of this object. Each public method sets the statement's parameters and executes it,
 * returning what execute returns. The same statement objects are reused, so each call overwrites
 * the parameters of the previous one.
 */
#include "TypesRepository.h"

#include "RepositorySupport.h"
#include "Statements.h"
#include "data/Connection.h"

using namespace Records;

TypesRepository::TypesRepository(Connection &main, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("types"));
    // The parameter named Importance carries the category's id.
    m_addDocumentType = statement(this, "qryADOTypeInsert", main, Statements::qryADOTypeInsert, {int16("Importance"), text("Type", 20)});
    m_deleteDocumentType = statement(this, "qryADODelType", main, Statements::qryADODelType, {key("id")});
    m_addListType = statement(this, "qryADOPolyTypeInsert", main, Statements::qryADOPolyTypeInsert,
                              {int32("Type_Importence"), text("Type_Name", 20)});
    m_deleteListType = statement(this, "qryADODelPolyType", main, Statements::qryADODelPolyType, {key("id")});
}

int TypesRepository::addDocumentType(const QVariant &categoryId, const QVariant &name, const QString &nameCaption)
{
    m_addDocumentType->setParam(QStringLiteral("Importance"), categoryId);
    // The caption travels with the value so that a refused name names its box. The category id is
    // set without a caption.
    m_addDocumentType->setParam(QStringLiteral("Type"), name, nameCaption);
    return m_addDocumentType->execute();
}

int TypesRepository::deleteDocumentType(const QVariant &id)
{
    m_deleteDocumentType->setParam(QStringLiteral("id"), id);
    // Only the id is set; nothing here checks that a row with that id exists.
    return m_deleteDocumentType->execute();
}

int TypesRepository::addListType(const QVariant &importance, const QVariant &name, const QString &importanceCaption,
                                 const QString &nameCaption)
{
    // Both values carry their own captions, so a refusal names whichever box held the value.
    m_addListType->setParam(QStringLiteral("Type_Importence"), importance, importanceCaption);
    m_addListType->setParam(QStringLiteral("Type_Name"), name, nameCaption);
    return m_addListType->execute();
}

int TypesRepository::deleteListType(const QVariant &id)
{
    m_deleteListType->setParam(QStringLiteral("id"), id);
    return m_deleteListType->execute();
}
