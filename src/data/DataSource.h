#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class Dataset;

// Carries one dataset to the widgets bound to it; can be rebound.
class DataSource : public QObject {
    Q_OBJECT
public:
    DataSource(const QString &name, Dataset *dataset, QObject *parent = nullptr)
        : QObject(parent), m_dataset(dataset) { setObjectName(name); }

    Dataset *dataSet() const { return m_dataset; }
    void setDataSet(Dataset *dataset)
    {
        if (dataset == m_dataset)
            return;
        m_dataset = dataset;
        Q_EMIT dataSetChanged(dataset);
    }

Q_SIGNALS:
    void dataSetChanged(Dataset *dataset);

private:
    Dataset *m_dataset;
};
