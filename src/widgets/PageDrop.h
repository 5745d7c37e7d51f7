#pragma once

#include <QPoint>
#include <QStringList>

#include <functional>

class QWidget;

// Accepts files dragged from a file manager onto the widget and hands their
// local paths on after the drop has finished, so that no dialog runs inside
// the drag and drop itself. Anything may be dropped: what cannot become a
// page is refused by the receiver, with a message.
using DroppedFilesHandler = std::function<void(const QStringList &paths, const QPoint &pos)>;
void acceptDroppedFiles(QWidget *target, DroppedFilesHandler handler);
