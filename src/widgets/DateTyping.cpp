#include "DateTyping.h"

#include "data/DbError.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QValidator>

std::optional<QDate> typedDate(const QString &text, bool yearComplete)
{
    static const QRegularExpression separated(QStringLiteral("^(\\d{1,2})[.,/-](\\d{1,2})[.,/-](\\d{2}|\\d{4})$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    QRegularExpressionMatch m = separated.match(text);
    if (!m.hasMatch())
        m = digitsOnly.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString yearText = m.captured(3);
    if (yearText.size() == 2 && !yearComplete)
        return std::nullopt;
    const int year = yearText.size() == 2 ? 2000 + yearText.toInt() : yearText.toInt();
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

namespace {

// The text of a date being typed, kept on its box while it is not taken.
constexpr char TypingProperty[] = "kelvraTypedDate";

bool isDateCharacter(QChar c)
{
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('/')
        || c == QLatin1Char('-');
}

class DateTypingFilter : public QObject {
public:
    DateTypingFilter(QDateEdit *box, QLineEdit *edit) : QObject(box), m_box(box), m_edit(edit) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::FocusOut && type != QEvent::MouseButtonPress)
            return false;
        QLineEdit *edit = m_edit;
        if (!m_box || !edit)
            return false;
        switch (type) {
        case QEvent::KeyPress:
            return watched == m_box && keyPress(edit, static_cast<QKeyEvent *>(event));
        case QEvent::FocusOut:
            // Later, from the event loop: the focus also goes when the box is
            // being destroyed, and then it must not be touched (this filter goes with it).
            if (m_typing)
                QMetaObject::invokeMethod(this, [this] {
                    if (!m_edit || !m_box || m_box->hasFocus())
                        return;
                    dropTypingSetAside(m_edit);
                    // The box has had its own focus-out: a refused date is only shown again.
                    if (m_typing && !typedDate(m_typed, true))
                        show(m_edit);
                    else
                        finish(m_edit, true);
                }, Qt::QueuedConnection);
            return false;
        case QEvent::MouseButtonPress:
            finish(edit, true);
            return false;
        default:
            return false;
        }
    }

private:
    bool keyPress(QLineEdit *edit, QKeyEvent *key)
    {
        const QString text = key->text();
        const bool typed = text.size() == 1 && isDateCharacter(text.at(0))
            && !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        const bool wholeSelected = edit->hasSelectedText() && edit->selectedText() == edit->text();
        dropTypingSetAside(edit);
        // A refused date selected whole is typed over afresh.
        if (m_typing && typed && text.at(0).isDigit() && wholeSelected)
            m_typed.clear();
        if (!m_typing) {
            // Only a date typed over the whole text (or over no date) is taken whole.
            const bool showsNoDate = !m_box->specialValueText().isEmpty() && m_box->date() == m_box->minimumDate();
            if (!typed || !text.at(0).isDigit() || !(wholeSelected || showsNoDate))
                return false;
            m_typing = true;
            m_before = edit->text();
            m_typed.clear();
            // The box's own check would reject a date half typed.
            m_validator = edit->validator();
            edit->setValidator(nullptr);
        }
        switch (key->key()) {
        case Qt::Key_Backspace:
            m_typed.chop(1);
            if (m_typed.isEmpty())
                finish(edit, false);
            else
                show(edit);
            return true;
        case Qt::Key_Escape:
            finish(edit, false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Set before the key's own handlers read the box.
            finish(edit, true);
            return false;
        default:
            break;
        }
        if (key->matches(QKeySequence::SelectAll))
            return false;   // a refused date is selected to be typed over
        if (!typed)
            return true;   // nothing else belongs in a date being typed
        m_typed += text;
        if (const std::optional<QDate> date = typedDate(m_typed, false); date && m_typed.size() >= 8)
            commit(edit, *date);
        else
            show(edit);
        return true;
    }

    void show(QLineEdit *edit)
    {
        // The box is told nothing until the date is whole.
        const QSignalBlocker blocker(edit);
        edit->setText(m_typed);
        m_box->setProperty(TypingProperty, m_typed);
    }

    // A date the program has set meanwhile (setDateInBox) ends the typing.
    void dropTypingSetAside(QLineEdit *edit)
    {
        if (m_typing && m_box->property(TypingProperty).isNull()) {
            m_typing = false;
            edit->setValidator(m_validator);
        }
    }

    void stopTyping()
    {
        m_typing = false;
        m_box->setProperty(TypingProperty, QVariant());
    }

    void commit(QLineEdit *edit, const QDate &date)
    {
        stopTyping();
        m_box->setDate(date);
        restoreText(edit, m_box->date().toString(m_box->displayFormat()));
        edit->setValidator(m_validator);
        edit->deselect();
        edit->setCursorPosition(edit->text().size());
    }

    // Takes the date typed when it is whole and real. An impossible or
    // unfinished one stays in the box as typed, never replaced by another
    // date: whoever reads the box (dateInBox) refuses it under the box's
    // caption. Escape (take false) gives the old date back.
    void finish(QLineEdit *edit, bool take)
    {
        dropTypingSetAside(edit);
        if (!m_typing)
            return;
        if (take) {
            if (const std::optional<QDate> date = typedDate(m_typed, true)) {
                commit(edit, *date);
                return;
            }
            // Refused: the box's own handling of this key or focus change sees
            // its date, whole, and what was typed is shown again right after.
            restoreText(edit, m_box->date().toString(m_box->displayFormat()));
            QMetaObject::invokeMethod(this, [this] {
                if (m_typing && m_edit && m_box)
                    show(m_edit);
            }, Qt::QueuedConnection);
            return;
        }
        stopTyping();
        // The text goes back before the check does: a box being destroyed
        // must not be asked to check it.
        restoreText(edit, m_before);
        edit->setValidator(m_validator);
    }

    void restoreText(QLineEdit *edit, const QString &text)
    {
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }

    QPointer<QDateEdit> m_box;
    QPointer<QLineEdit> m_edit;
    QPointer<const QValidator> m_validator;
    bool m_typing = false;
    QString m_typed;
    QString m_before;
};

// One Tab stop for the whole box. The box itself moves between its parts on
// Tab until the last one; standing it on its last (or, going back, first) part
// lets Tab leave. Reached by Tab, the whole date is selected, ready to be typed over.
class OneTabStop : public QObject {
public:
    explicit OneTabStop(QDateEdit *box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && m_box->sectionCount() > 0)
                m_box->setCurrentSectionIndex(back ? 0 : m_box->sectionCount() - 1);
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
                return false;
            // The box's own handling selects one part; the whole date is selected after it.
            static_cast<QObject *>(m_box)->event(event);
            m_box->selectAll();
            return true;
        }
        return false;
    }

private:
    QDateEdit *m_box;
};

} // namespace

QDate dateInBox(const QDateEdit *box, const QString &caption)
{
    const QString typed = box->property(TypingProperty).toString();
    if (typed.isEmpty())
        return box->date();
    if (const std::optional<QDate> date = typedDate(typed, true))
        return *date;
    static const QRegularExpression wholeForm(QStringLiteral("^(\\d{1,2}[.,/-]\\d{1,2}[.,/-](\\d{2}|\\d{4})|\\d{8})$"));
    const QString why = wholeForm.match(typed).hasMatch() ? QStringLiteral("такой даты нет")
                                                          : QStringLiteral("не дата (ожидается ДД.ММ.ГГГГ)");
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    throw BadValueError(QStringLiteral("%1: \"%2\" — %3.").arg(name, typed, why));
}

void setDateInBox(QDateEdit *box, const QDate &date)
{
    box->setProperty(TypingProperty, QVariant());
    box->setDate(date);
}

void acceptWholeDateTyping(QDateEdit *box)
{
    QLineEdit *edit = box->findChild<QLineEdit *>();
    if (!edit)
        return;
    // Installed first, so that it runs after a date being typed is taken or given back.
    box->installEventFilter(new OneTabStop(box));
    auto *filter = new DateTypingFilter(box, edit);
    box->installEventFilter(filter);
    edit->installEventFilter(filter);
}
