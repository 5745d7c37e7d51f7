#pragma once

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>

class DataSource;
class Dataset;

// Shows the picture stored in a blob field of the data source's current row.
// The picture is stretched to the box keeping its aspect ratio, centred.
// Bytes that are not a picture, or whose header claims a size beyond Qt's image
// allocation limit, show nothing.
class DbImage : public QFrame {
    Q_OBJECT
public:
    explicit DbImage(QWidget *parent = nullptr);
    ~DbImage() override;

    void setDataSource(DataSource *source, const QString &field);
    DataSource *dataSource() const;
    QString field() const;
    // Small boxes decode a JPEG at about the box's size: much faster on a full-page scan.
    void setReducedDecoding(bool reduced);
    bool reducedDecoding() const;
    QImage image() const;     // what is shown; null for no row, a null field or bytes that do not decode
    QByteArray bytes() const; // the field's bytes as stored
    QSize sizeHint() const override;

    // Decodes bytes, refusing anything larger than Qt's allocation limit before
    // allocating. A valid target size asks for a reduced decoding that fits it.
    static QImage decode(const QByteArray &bytes, const QSize &fitInto = QSize());

Q_SIGNALS:
    // A left click, or Enter or Space while the picture has the focus.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rebind();
    void reload();
    void ensureDecoded() const;
    QSize targetSize() const;

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QString m_field;
    bool m_reduced = false;
    bool m_pressed = false;
    QByteArray m_bytes;
    mutable QImage m_image;
    mutable bool m_decoded = true;
    mutable QSize m_decodedFor;
};
