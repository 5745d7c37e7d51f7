/*
 * Makes a widget a file drop target by attaching a DropTarget event filter that the widget owns.
 * Each drop becomes a list of local paths plus the drop point, passed to the handler on a later
 * turn of the event loop.
 */
#include "PageDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class DropTarget : public QObject {
public:
    DropTarget(QWidget *target, DroppedFilesHandler handler) : QObject(target), m_handler(std::move(handler))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Every drag is accepted whatever it carries; deciding what is usable is left to the
            // handler.
            static_cast<QDropEvent *>(event)->acceptProposedAction();
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            QStringList paths;
            for (const QUrl &url : drop->mimeData()->urls()) {
                // URLs that are not local files are skipped, so the handler can receive an empty
                // list.
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            }
            drop->acceptProposedAction();
            const QPoint pos = drop->position().toPoint();
            // A zero-delay timer runs the handler after the drop event has returned, with paths
            // and pos copied in because the event no longer exists then.
            QTimer::singleShot(0, this, [this, paths, pos] { m_handler(paths, pos); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    DroppedFilesHandler m_handler;
};

} // namespace

void acceptDroppedFiles(QWidget *target, DroppedFilesHandler handler)
{
    new DropTarget(target, std::move(handler));
}
