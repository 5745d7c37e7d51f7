#include "DbImage.h"

#include "data/DataSource.h"

#include <QMouseEvent>
#include <QPainter>

DbImage::DbImage(QWidget *parent) : QFrame(parent) {}
DbImage::~DbImage() = default;
void DbImage::setDataSource(DataSource *source, const QString &field) { m_source = source; m_field = field; }
DataSource *DbImage::dataSource() const { return m_source; }
QString DbImage::field() const { return m_field; }
void DbImage::setReducedDecoding(bool reduced) { m_reduced = reduced; }
bool DbImage::reducedDecoding() const { return m_reduced; }
QImage DbImage::image() const { return m_image; }
QByteArray DbImage::bytes() const { return m_bytes; }
void DbImage::paintEvent(QPaintEvent *event) { QFrame::paintEvent(event); }
void DbImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
    QFrame::mousePressEvent(event);
}
void DbImage::resizeEvent(QResizeEvent *event) { QFrame::resizeEvent(event); }
void DbImage::reload() {}
