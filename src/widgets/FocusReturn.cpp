/*
 * Focuses the box and selects its text when it is a line edit or spin box; a null box does
 * nothing.
 */
#include "FocusReturn.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QWidget>

void returnFocusTo(QWidget *box)
{
    if (!box)
        return;
    box->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
        spin->selectAll();
}
