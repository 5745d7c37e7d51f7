/*
 * Shows the picture stored in one field of a data source's current row, decoding it through a
 * PictureLoader and painting it fitted and centred in the frame. setDataSource and rebind keep
 * connections to the source and to its current dataset, and every reset, move or edit of the
 * current row, or the dataset's destruction, leads to reload. reload reads the bytes and clears
 * what was shown; requestIfNeeded then asks the loader for a picture at the box's size, either at
 * once when the box is visible or from paintEvent. Each request gets a ticket, and pictureReady
 * takes only the newest one's answer. An accessibility factory adds the spoken place to the name
 * and a press action that emits clicked.
 */
#include "DbImage.h"

#include "data/DataSource.h"
#include "data/Dataset.h"
#include "picture/PictureLoader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A picture that opens when pressed: its name says which page it shows.
class DbImageFace : public QAccessibleWidget {
public:
    explicit DbImageFace(DbImage *image) : QAccessibleWidget(image, QAccessible::Graphic) {}
    // object() is the DbImage passed to the constructor, so the cast holds.
    DbImage *image() const { return static_cast<DbImage *>(object()); }

    // Only the Name text changes: an empty own name gives the place alone, otherwise the two are
    // joined, e.g. "Page" and "2 of 5" give "Page, 2 of 5".
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || image()->spokenPlace().isEmpty())
            return own;
        return own.isEmpty() ? image()->spokenPlace() : QStringLiteral("%1, %2").arg(own, image()->spokenPlace());
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        // A press on a disabled picture is consumed here and does not reach the base class.
        if (name == pressAction()) {
            if (image()->isEnabled())
                Q_EMIT image()->clicked();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Answers only for objects whose class name is DbImage; null lets other factories or the default
// interface serve every other class.
QAccessibleInterface *dbImageFace(const QString &className, QObject *object)
{
    if (className == QLatin1String("DbImage"))
        return new DbImageFace(static_cast<DbImage *>(object));
    return nullptr;
}

} // namespace

DbImage::DbImage(QWidget *parent) : QFrame(parent), m_loader(new PictureLoader(this))
{
    QAccessible::installFactory(dbImageFace);   // once: a factory installed twice is kept once
    // The loader answers every request through ready, including old ones; pictureReady sorts them
    // by ticket.
    connect(m_loader, &PictureLoader::ready, this, &DbImage::pictureReady);
}

void DbImage::setSpokenPlace(const QString &place)
{
    // An unchanged place sends no event, so readers hear only real changes.
    if (place == m_spokenPlace)
        return;
    m_spokenPlace = place;
    // NameChanged makes a reader fetch text(Name) again, which now ends with the new place.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString DbImage::spokenPlace() const
{
    return m_spokenPlace;
}

namespace {

// The focused picture's frame, in the selection colour, plain to see on a
// white page. Painted when it goes out of scope, after everything else.
class FocusFrame {
public:
    explicit FocusFrame(QWidget *widget) : m_widget(widget) {}
    // Opens its own QPainter, so it must run after every other painter of the paint event has
    // ended; only a focused widget gets the frame.
    ~FocusFrame()
    {
        if (!m_widget->hasFocus())
            return;
        QPainter painter(m_widget);
        painter.setPen(QPen(m_widget->palette().color(QPalette::Highlight), 2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so the two-pixel pen stays inside the widget.
        painter.drawRect(QRectF(m_widget->rect()).adjusted(1, 1, -1, -1));
    }
    FocusFrame(const FocusFrame &) = delete;
    FocusFrame &operator=(const FocusFrame &) = delete;

private:
    QWidget *m_widget;
};

} // namespace

DbImage::~DbImage() = default;

// Drops all connections from the old source; a null source leaves the box with no dataset after
// rebind.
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
    // m_dataset is a QPointer: once the dataset is destroyed it reads null, so the reload from
    // destroyed finds nothing to read and clears the picture.
    if (m_dataset)
        disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = m_source ? m_source->dataSet() : nullptr;
    if (m_dataset) {
        connect(m_dataset, &Dataset::rowsReset, this, &DbImage::reload);
        connect(m_dataset, &Dataset::currentRowChanged, this, &DbImage::reload);
        // Edits of other rows cannot change the shown bytes and are ignored.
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
    m_reduced = reduced;
}

bool DbImage::reducedDecoding() const
{
    return m_reduced;
}

void DbImage::setViewRotation(int quarterTurns)
{
    // Brings any count into 0 to 3: -1 gives ((-1 % 4) + 4) % 4 = 3, and 5 gives 1.
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == m_quarterTurns)
        return;
    m_quarterTurns = quarterTurns;
    if (m_fullSize.isValid() && quarterTurns % 2 != m_requestedTurns % 2)
        m_fullSize.transpose();
    // The repaint calls requestIfNeeded, and since the turns no longer match m_requestedTurns a
    // new picture is asked for.
    update();
}

int DbImage::viewRotation() const
{
    return m_quarterTurns;
}

void DbImage::reload()
{
    QByteArray bytes;
    bool onRow = false;
    Dataset *ds = m_dataset;
    // The bytes stay null with no open dataset, no current row, no such field or a null value;
    // onRow tells an empty row apart from no row.
    if (ds && ds->isOpen() && ds->currentRow() >= 0) {
        onRow = true;
        const int column = ds->fieldIndex(m_field);
        if (column >= 0) {
            const QVariant value = ds->value(ds->currentRow(), column);
            if (value.isValid() && !value.isNull())
                bytes = value.toByteArray();
        }
    }
    // The same page again (a requery that stayed put) needs no second decoding.
    if (bytes.isNull() == m_bytes.isNull() && bytes == m_bytes && onRow == m_onRow)
        return;
    // Everything shown belonged to the old bytes, and clearing m_requested lets the next
    // requestIfNeeded ask again.
    m_onRow = onRow;
    m_bytes = bytes;
    m_image = QImage();
    m_failure.clear();
    m_fullSize = QSize();
    m_requested = false;
    m_loader->cancel();
    if (m_bytes.isEmpty() && onRow)
        m_failure = decodePagePicture(m_bytes).reason;   // a page without bytes: nothing to decode
    // A box on screen starts decoding now, while the window paints what changed
    // around it; a hidden one waits for its first paint.
    if (isVisible())
        requestIfNeeded();
    update();
    // Emitted here too, so listeners see the picture go blank before the decoded one arrives.
    Q_EMIT pictureChanged();
}

QByteArray DbImage::bytes() const
{
    return m_bytes;
}

QImage DbImage::image() const
{
    return m_image;
}

QString DbImage::failure() const
{
    return m_failure;
}

QSize DbImage::pictureSize() const
{
    return m_fullSize;
}

bool DbImage::isDecoding() const
{
    return m_loader->isBusy();
}

QSize DbImage::targetSize() const
{
    // In device pixels: a 200x280 contents box at ratio 1.5 gives 300x420; a box not yet laid out
    // gives 1x1 so the target is never empty.
    const QSize box = contentsRect().size() * devicePixelRatioF();
    return box.isValid() && !box.isEmpty() ? box : QSize(1, 1);
}

// Asks for the picture at the box's size, unless that is what is shown or coming.
void DbImage::requestIfNeeded()
{
    // No bytes means nothing to decode; an empty field on a row already got its failure in reload.
    if (m_bytes.isEmpty())
        return;
    const QSize target = targetSize();
    // A resize changes the target and a rotation the turns, and either one asks again; repaints in
    // between do not.
    if (m_requested && m_requestedFor == target && m_requestedTurns == m_quarterTurns)
        return;
    m_requested = true;
    m_requestedFor = target;
    m_requestedTurns = m_quarterTurns;
    PictureRequest request;
    request.target = target;
    request.quarterTurns = m_quarterTurns;
    // Only the newest ticket is kept, so earlier answers are dropped when they arrive.
    m_ticket = m_loader->request(m_bytes, request);
}

void DbImage::pictureReady(quint64 ticket, const DecodedPicture &picture)
{
    if (ticket != m_ticket)
        return;
    m_image = picture.image;
    m_failure = picture.ok() ? QString() : picture.reason;
    m_fullSize = picture.fullSize;
    // The full size comes in the orientation of the requested turns; after an odd number of
    // further turns it swaps, e.g. 2000x3000 asked at 0 turns and viewed at 1 gives 3000x2000.
    if (m_fullSize.isValid() && m_requestedTurns % 2 != m_quarterTurns % 2)
        m_fullSize.transpose();
    update();
    Q_EMIT pictureChanged();
}

// Runs the event loop in 20 ms slices; true means the loader is idle, which also holds when
// nothing was requested or the decoding failed.
bool DbImage::waitForPicture(int timeoutMs)
{
    requestIfNeeded();
    QDeadlineTimer deadline(timeoutMs);
    while (m_loader->isBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !m_loader->isBusy();
}

// Decodes on the calling thread; an invalid fitInto is passed through unchanged.
QImage DbImage::decode(const QByteArray &bytes, const QSize &fitInto)
{
    PictureRequest request;
    request.target = fitInto;
    return decodePagePicture(bytes, request).image;
}

QSize DbImage::sizeHint() const
{
    return QSize(200, 280);
}

void DbImage::paintEvent(QPaintEvent *event)
{
    const FocusFrame focusFrame(this);   // drawn last, over the picture
    QFrame::paintEvent(event);
    requestIfNeeded();
    // Opened after FocusFrame, this painter ends first, before the frame's own painter starts.
    QPainter painter(this);
    // A null image with no failure is a picture still decoding or an empty box, and nothing is
    // drawn.
    if (m_image.isNull()) {
        if (!m_failure.isEmpty())
            paintPlaceholder(painter);
        return;
    }
    const QRect box = contentsRect();
    // A 600x800 image in a 300x300 box is drawn at 225x300, centred across.
    QSize shown = m_image.size().scaled(box.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(box.center());
    // Decoded at the box's size, the picture is usually drawn one to one.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shown * devicePixelRatioF() != m_image.size());
    painter.drawImage(target, m_image);
}

void DbImage::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only without modifiers; Shift+Enter and the like go on to QFrame.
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
    // Repaints so the focus frame appears, and on focus out disappears.
    update();
}

void DbImage::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

void DbImage::paintPlaceholder(QPainter &painter)
{
    const QRect box = contentsRect().adjusted(8, 8, -8, -8);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
                     pictureFailureText(m_failure));
}

void DbImage::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a click; its position is where the drag distance is measured from.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressedAt = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void DbImage::mouseMoveEvent(QMouseEvent *event)
{
    // A drag (panning in the viewer) is not a click.
    if (m_pressed && (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance())
        m_pressed = false;
    QFrame::mouseMoveEvent(event);
}

void DbImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs the press still armed, a left release and the release inside the widget.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}

void DbImage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The repaint calls requestIfNeeded, which asks for a picture at the new size.
    update();
}
