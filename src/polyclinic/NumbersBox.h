#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <optional>

// The box personnel numbers are typed or pasted into. A paste (or a drop) is
// handed to readPaste as the clipboard holds it, before the box could turn a
// carriage return into a line break or lay out a line of megabytes: what
// readPaste gives back is inserted; nothing is inserted when it gives nothing.
class NumbersBox : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

    std::function<std::optional<QString>(const QString &raw)> readPaste;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
