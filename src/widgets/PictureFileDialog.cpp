/*
 * Provides Qt's own file-open dialog with a live picture preview beside its file list. Each change
 * of the dialog's current file calls PicturePreview::showFile, which clears the old picture,
 * cancels pending work and asks a PictureLoader to decode the file at the frame's size. The loader
 * answers through ready with a ticket, and only the ticket of the latest request is drawn. The
 * static choose helpers run the dialog modally and return the chosen paths.
 */
#include "PictureFileDialog.h"

#include "picture/PictureLoader.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QPainter>

PicturePreview::PicturePreview(QWidget *parent) : QFrame(parent), m_loader(new PictureLoader(this))
{
    setObjectName(QStringLiteral("picturePreview"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(180, 240);
    connect(m_loader, &PictureLoader::ready, this, &PicturePreview::ready);
}

void PicturePreview::showFile(const QString &path)
{
    // Everything is cleared first, so a folder or missing file leaves a blank frame rather than
    // the previous picture.
    m_image = QImage();
    m_failure.clear();
    m_fullSize = QSize();
    m_loader->cancel();
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isFile()) {
        PictureRequest request;
        // The target is in device pixels and never below 180×240 logical; a 200×260 contents rect
        // at ratio 2 asks for 400×520.
        request.target = contentsRect().size().expandedTo(QSize(180, 240)) * devicePixelRatioF();
        m_ticket = m_loader->requestFile(path, request);
    }
    update();
    Q_EMIT pictureChanged();
}

bool PicturePreview::isDecoding() const
{
    return m_loader->isBusy();
}

void PicturePreview::ready(quint64 ticket, const DecodedPicture &picture)
{
    // A result for an earlier request that arrives after a newer one is dropped here.
    if (ticket != m_ticket)
        return;
    m_image = picture.image;
    m_failure = picture.ok() ? QString() : picture.reason;
    m_fullSize = picture.fullSize;
    update();
    Q_EMIT pictureChanged();
}

void PicturePreview::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect box = contentsRect().adjusted(4, 4, -4, -4);
    if (!m_failure.isEmpty()) {
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, pictureFailureText(m_failure));
        return;
    }
    if (m_image.isNull())
        return;
    const int captionHeight = fontMetrics().height() + 4;
    // A strip one text line high is kept at the bottom for the full-size caption.
    const QRect pictureBox = box.adjusted(0, 0, 0, -captionHeight);
    // Scaling keeps the aspect ratio; a 1000×2000 image in a 172×200 box becomes 100×200, then is
    // centred.
    QRect target(QPoint(0, 0), m_image.size().scaled(pictureBox.size(), Qt::KeepAspectRatio));
    target.moveCenter(pictureBox.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
    if (m_fullSize.isValid())
        painter.drawText(QRect(box.left(), box.bottom() - captionHeight, box.width(), captionHeight), Qt::AlignCenter,
                         QStringLiteral("%1 × %2").arg(m_fullSize.width()).arg(m_fullSize.height()));
}

PictureFileDialog::PictureFileDialog(QWidget *parent, const QString &filter)
    : QFileDialog(parent), m_preview(new PicturePreview)
{
    setObjectName(QStringLiteral("dlgOpenPicScan"));
    // The platform's dialog cannot hold a preview.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(filter.split(QStringLiteral(";;")));
    // The preview goes into a new rightmost column spanning every row of the dialog's grid layout.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_preview, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, m_preview, &PicturePreview::showFile);
}

QStringList PictureFileDialog::chooseSeveral(QWidget *parent, const QString &filter)
{
    PictureFileDialog dialog(parent, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString PictureFileDialog::choose(QWidget *parent, const QString &filter)
{
    PictureFileDialog dialog(parent, filter);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // value(0) yields an empty string when nothing was selected.
    return files.value(0);
}
