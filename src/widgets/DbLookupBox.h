#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QVariant>

class DataSource;
class Dataset;

// A drop-down list of a dataset's rows: shows one field, selects by a key field.
class DbLookupBox : public QComboBox {
    Q_OBJECT
public:
    explicit DbLookupBox(QWidget *parent = nullptr);

    void setDataSource(DataSource *source, const QString &keyField, const QString &displayField);
    DataSource *dataSource() const;
    QVariant keyValue() const;                 // null with no selection
    void setKeyValue(const QVariant &key);     // no selection when the key is absent

Q_SIGNALS:
    void keyValueChanged();

private:
    void refill();
    void onIndexChanged();

    QPointer<DataSource> m_source;
    QString m_keyField;
    QString m_displayField;
    QVariant m_lastKey;
    bool m_filling = false;
};
