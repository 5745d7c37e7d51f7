/*
 * Disables a widget or action the role may not use and shows the refusal as its tooltip. The
 * control's own tooltip is kept in a dynamic property on first use, so a later allowed call puts
 * it back.
 */
#include "RightsGate.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

namespace {

const char *const OwnToolTip = "kelvraOwnToolTip";

template<class T>
void gate(T *control, bool allowed, const Rights &rights)
{
    if (!control)
        return;
    // Only the first call saves the tooltip, so the refusal text shown later is never mistaken for
    // the control's own.
    if (!control->property(OwnToolTip).isValid())
        control->setProperty(OwnToolTip, control->toolTip());
    control->setEnabled(allowed);
    control->setToolTip(allowed ? control->property(OwnToolTip).toString() : rights.refusal());
}

} // namespace

namespace RightsGate {

void apply(QWidget *control, bool allowed, const Rights &rights) { gate(control, allowed, rights); }
void apply(QAction *action, bool allowed, const Rights &rights) { gate(action, allowed, rights); }

} // namespace RightsGate
