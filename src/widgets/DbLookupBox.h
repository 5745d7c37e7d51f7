#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QVariant>

class DataSource;
class Dataset;

// A drop-down list of a dataset's rows: shows the display field, selects by the key
// field. Starts with no selection; refilled when the rows are re-read or the source
// is rebound, keeping the selected key while it still exists.
class DbLookupBox : public QComboBox {
    Q_OBJECT
public:
    explicit DbLookupBox(QWidget *parent = nullptr);

    void setDataSource(DataSource *source, const QString &keyField, const QString &displayField);
    DataSource *dataSource() const;
    QVariant keyValue() const;                 // null with no selection

Q_SIGNALS:
    // The selected key became a different one (by the user, by code, or because a
    // refill no longer holds it); a refill that keeps the key says nothing.
    void keyValueChanged();

private:
    void rebind();
    void refill();
    void onIndexChanged();
    int findKey(const QVariant &key) const;

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QString m_keyField;
    QString m_displayField;
    QVariant m_lastKey;
    bool m_filling = false;
};
