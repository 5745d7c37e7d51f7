#pragma once

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>

class DataSource;
class Dataset;

// Shows the picture stored in a blob field of the data source's current row.
class DbImage : public QFrame {
    Q_OBJECT
public:
    explicit DbImage(QWidget *parent = nullptr);
    ~DbImage() override;

    void setDataSource(DataSource *source, const QString &field);
    DataSource *dataSource() const;
    QString field() const;
    // Small boxes decode a JPEG at a reduced scale: much faster on a full-page scan.
    void setReducedDecoding(bool reduced);
    bool reducedDecoding() const;
    QImage image() const;     // null for no row, a null field or bytes that do not decode
    QByteArray bytes() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_reduced = false;
    QByteArray m_bytes;
    QImage m_image;
};
