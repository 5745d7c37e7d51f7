#pragma once

#include <QDate>
#include <QString>
#include <optional>

class QDateEdit;

// Lets a date box take a whole date typed over it: with its text selected (or
// showing no date), typing "05.03.2026" gives 5 March 2026, as people type
// dates. Without it the box feeds the typing into one section only. Editing a
// single section (arrows, typing with no selection) keeps working as before.
// Digits only ("05032026") and the separators , / - are taken too; a two-digit
// year means 20yy. The date is set as soon as it is complete, or on Enter, Tab
// and leaving the box; an unfinished or impossible date then stays in the box
// as typed (Escape gives the old one back), and dateInBox refuses it.
// The box is also one stop of Tab: Tab and Shift+Tab leave it from any of its
// parts, and reaching it by Tab (or its label's key) selects the whole date.
void acceptWholeDateTyping(QDateEdit *box);

// The date a box stands for, as the clerk sees it: a date typed whole and real
// is taken; one typed impossible ("31022026") or unfinished throws
// BadValueError under the box's caption («Дата: "31022026" — такой даты нет.»),
// never giving another date instead.
QDate dateInBox(const QDateEdit *box, const QString &caption);

// Sets the box's date from the program, ending a date being typed or refused.
void setDateInBox(QDateEdit *box, const QDate &date);

// The date a typed text stands for; nothing while it is not a whole, real date.
// With yearComplete false a two-digit year is still being typed and is not taken.
std::optional<QDate> typedDate(const QString &text, bool yearComplete);
