/*
 * Sends text pastes and drops through readPaste, so the hook sees the clipboard's raw text and
 * decides what, if anything, is inserted.
 */
#include "NumbersBox.h"

#include <QMimeData>

bool NumbersBox::canInsertFromMimeData(const QMimeData *source) const
{
    // Any source with text is accepted; readPaste decides later what actually goes in.
    return source && source->hasText();
}

void NumbersBox::insertFromMimeData(const QMimeData *source)
{
    // A read-only box, as in summary mode, takes no paste or drop.
    if (isReadOnly() || !source || !source->hasText())
        return;
    // Without a hook, the box pastes as a plain text editor does.
    if (!readPaste) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    if (const std::optional<QString> text = readPaste(source->text()))
        insertPlainText(*text);
}
