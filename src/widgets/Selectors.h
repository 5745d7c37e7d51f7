#pragma once

#include <QStringList>
#include <QVariant>

class Dataset;
class QComboBox;

// The database-filled drop-down lists of the type selectors: each item is the
// text shown and the id of its row (kept as the item's data).

// Replaces the filler's statement, opens it and refills the list with its rows
// (Name shown, Id kept), keeping the selected id when it is still among them
// and selecting the last item otherwise. When the statement fails the
// filler is closed and the list keeps its items and selection; returns false.
// The list's change signal fires once at the end, also when the same item is
// selected again; not when the list was empty and stays empty.
bool fillSelector(Dataset &filler, const QStringList &lines, QComboBox *box);

// The id of the selected item; null with no selection.
QVariant selectedId(const QComboBox *box);
