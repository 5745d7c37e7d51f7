#pragma once

class QWidget;

// Puts the keyboard focus back into a box after a handler has worked (or
// warned). A text or date box then has its whole text selected, so that the
// next value typed replaces the old one instead of being appended to it.
void returnFocusTo(QWidget *box);
