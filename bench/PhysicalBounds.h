#pragma once

#include <QString>
#include <QTextStream>

class KelvraFixture;

// The document list, the move to a document and the polyclinic lists of a
// started program on an embedded store, against their physical bounds (the
// sqlite3 shell less its start, djpeg at the small picture's scale), with the
// targets beside. `only`: list, move or poly (empty: all). `programOnly` leaves
// the bounds out (their ratios are then meaningless), for running under a profiler.
void benchPhysicalBounds(KelvraFixture &f, const QString &storeFolder, int runs, const QString &only, bool programOnly,
                         QTextStream &out);
