#pragma once

#include "records/RightsRepository.h"

class QAction;
class QWidget;

// Turns off what the login's role may not do, with a tooltip saying why; the
// control's own tooltip comes back when the right is there again (another login).
// The server refuses the action anyway: this only says so before the clerk tries.
namespace RightsGate {

void apply(QWidget *control, bool allowed, const Rights &rights);
void apply(QAction *action, bool allowed, const Rights &rights);

} // namespace RightsGate
