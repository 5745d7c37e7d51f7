#include "DbImage.h"

#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Qt's own limit (QImageReader::allocationLimit, 256 MB unless changed); 0 would mean
// none, and a picture from the database must never be allowed to claim any size.
qint64 allocationLimitBytes()
{
    const int megabytes = QImageReader::allocationLimit();
    return qint64(megabytes > 0 ? megabytes : 256) * 1024 * 1024;
}

// The focused picture's frame, in the selection colour, plain to see on a
// white page. Painted when it goes out of scope, after everything else.
class FocusFrame {
public:
    explicit FocusFrame(QWidget *widget) : m_widget(widget) {}
    ~FocusFrame()
    {
        if (!m_widget->hasFocus())
            return;
        QPainter painter(m_widget);
        painter.setPen(QPen(m_widget->palette().color(QPalette::Highlight), 2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(m_widget->rect()).adjusted(1, 1, -1, -1));
    }
    FocusFrame(const FocusFrame &) = delete;
    FocusFrame &operator=(const FocusFrame &) = delete;

private:
    QWidget *m_widget;
};

} // namespace

DbImage::DbImage(QWidget *parent) : QFrame(parent) {}

DbImage::~DbImage() = default;

void DbImage::setDataSource(DataSource *source, const QString &field)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_field = field;
    if (source)
        connect(source, &DataSource::dataSetChanged, this, &DbImage::rebind);
    rebind();
}

void DbImage::rebind()
{
    if (m_dataset)
        disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = m_source ? m_source->dataSet() : nullptr;
    if (m_dataset) {
        connect(m_dataset, &Dataset::rowsReset, this, &DbImage::reload);
        connect(m_dataset, &Dataset::currentRowChanged, this, &DbImage::reload);
        connect(m_dataset, &Dataset::rowChanged, this, [this](int row) {
            if (m_dataset && row == m_dataset->currentRow())
                reload();
        });
        connect(m_dataset, &QObject::destroyed, this, &DbImage::reload);
    }
    reload();
}

DataSource *DbImage::dataSource() const
{
    return m_source;
}

QString DbImage::field() const
{
    return m_field;
}

void DbImage::setReducedDecoding(bool reduced)
{
    if (m_reduced == reduced)
        return;
    m_reduced = reduced;
    m_decoded = false;
    update();
}

bool DbImage::reducedDecoding() const
{
    return m_reduced;
}

void DbImage::reload()
{
    QByteArray bytes;
    Dataset *ds = m_dataset;
    if (ds && ds->isOpen() && ds->currentRow() >= 0) {
        const int column = ds->fieldIndex(m_field);
        if (column >= 0) {
            const QVariant value = ds->value(ds->currentRow(), column);
            if (value.isValid() && !value.isNull())
                bytes = value.toByteArray();
        }
    }
    // The same page again (a requery that stayed put) needs no second decoding.
    if (bytes.isNull() != m_bytes.isNull() || bytes != m_bytes) {
        m_bytes = bytes;
        m_image = QImage();
        m_decoded = m_bytes.isEmpty();
    }
    update();
}

QByteArray DbImage::bytes() const
{
    return m_bytes;
}

QImage DbImage::image() const
{
    ensureDecoded();
    return m_image;
}

QSize DbImage::targetSize() const
{
    const QSize box = contentsRect().size() * devicePixelRatioF();
    return box.isValid() && !box.isEmpty() ? box : QSize(1, 1);
}

void DbImage::ensureDecoded() const
{
    if (m_reduced && m_decoded && !m_bytes.isEmpty() && m_decodedFor != targetSize())
        m_decoded = false;   // the box changed since the reduced picture was made
    if (m_decoded)
        return;
    m_decoded = true;
    m_decodedFor = m_reduced ? targetSize() : QSize();
    m_image = decode(m_bytes, m_decodedFor);
}

QImage DbImage::decode(const QByteArray &bytes, const QSize &fitInto)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Read the header alone first: a hostile size is refused before anything is allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    if (qint64(size.width()) * size.height() * 4 > allocationLimitBytes())
        return {};
    if (fitInto.isValid() && !fitInto.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize)
        && (size.width() > fitInto.width() || size.height() > fitInto.height())) {
        reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QSize DbImage::sizeHint() const
{
    return QSize(200, 280);
}

void DbImage::paintEvent(QPaintEvent *event)
{
    const FocusFrame focusFrame(this);   // drawn last, over the picture
    QFrame::paintEvent(event);
    ensureDecoded();
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect box = contentsRect();
    QSize shown = m_image.size().scaled(box.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(box.center());
    painter.drawImage(target, m_image);
}

void DbImage::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DbImage::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    update();
}

void DbImage::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void DbImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void DbImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}

void DbImage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_reduced)
        update();
}
