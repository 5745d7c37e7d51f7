#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class Connection;
class Dataset;

// The writes of the two dictionaries: document types and polyclinic list
// types. A caption names the box a value came from, so that a value the
// store cannot take is refused naming it. Every failure throws DbError.
class TypesRepository : public QObject {
    Q_OBJECT
public:
    explicit TypesRepository(Connection &main, QObject *parent = nullptr);

    // A document type of a category (qryADOTypeInsert); the rows written.
    int addDocumentType(const QVariant &categoryId, const QVariant &name, const QString &nameCaption = {});
    // qryADODelType.
    int deleteDocumentType(const QVariant &id);
    // A list type with its priority (qryADOPolyTypeInsert).
    int addListType(const QVariant &importance, const QVariant &name, const QString &importanceCaption = {},
                    const QString &nameCaption = {});
    // qryADODelPolyType.
    int deleteListType(const QVariant &id);

private:
    Dataset *m_addDocumentType;
    Dataset *m_deleteDocumentType;
    Dataset *m_addListType;
    Dataset *m_deleteListType;
};
