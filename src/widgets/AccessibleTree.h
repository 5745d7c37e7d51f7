#pragma once

class QComboBox;
class QLabel;
class QWidget;

// Corrections to what Qt tells the desktop's accessibility bus (AT-SPI, read by
// Orca) about standard widgets. Qt's own interfaces are replaced for the given
// widgets; each call may be repeated.

// A combo box named by its label, its current item as its text and value. Qt's
// interface on Linux names a combo box by its current item and ignores the
// accessible name; the label then is only a relation some readers skip.
void nameComboBoxByLabel(QComboBox *box);

// Children hidden by the program are left out of a plain container's tree
// (QWidget, QFrame, a group box without a check), and come and go with the
// event a reader listens to when they are shown and hidden again.
void leaveOutHiddenChildren(QWidget *container);

// Both of the above for every combo box and plain container of a window.
void correctAccessibleTree(QWidget *window);

// A label that appears only while something happens (a loading label): a
// notification, which a reader speaks once each time it is shown, named by its text.
void announceAsStatus(QLabel *label);
