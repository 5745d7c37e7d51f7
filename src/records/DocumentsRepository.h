#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class Connection;
class Dataset;

// The documents of the order registry: adding and deleting them. The list's
// own datasets stay with the data module, which binds them to the windows.
class DocumentsRepository : public QObject {
    Q_OBJECT
public:
    DocumentsRepository(Connection &main, QObject *parent = nullptr);

    struct NewDocument {
        int typeId = 0;
        QString number;
        QDateTime date;
        bool important = false;
    };
    // Stores the document with no pages and returns the key the store gave it,
    // read with the INSERT or in the same transaction, so that another
    // workstation's document added at the same moment is never taken for it. A number longer than the
    // store takes throws BadValueError under numberCaption.
    int add(const NewDocument &document, const QString &numberCaption = {});

    // Deletes a document; its pages go with it.
    void remove(int documentId);

    QList<Dataset *> datasets() const;

private:
    Connection &m_main;
    Dataset *m_insert;   // qryADOInsert
    Dataset *m_delete;   // qryADODel
};
