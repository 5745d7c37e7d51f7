#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

class Connection;
class Dataset;

// The store's clock. A list's month and a new document's date and time are
// the store's, not the workstation's: a workstation whose clock is wrong
// must not file records under another month. On a server that is the
// server's clock, read once at start with the start-up's other reads and kept
// as its difference from the workstation's; on the embedded store the
// workstation's clock is the store's.

// The statement that reads a server's clock, opened with the start-up's reads;
// nullptr on the embedded store, which needs none.
Dataset *makeStoreClockReading(Connection &connection, QObject *parent);
// Takes the server's time from the opened reading.
void takeStoreClock(Connection &connection, const Dataset &reading);

QDateTime storeNow(const Connection &connection);
QDate storeToday(const Connection &connection);
// The server's clock less the workstation's, in milliseconds; 0 until read.
qint64 storeClockSkewMs(const Connection &connection);

// What the clerk is told when the two clocks differ by more than a few
// minutes; empty otherwise.
inline constexpr qint64 ClockSkewNoticeMs = 5 * 60 * 1000;
QString clockSkewNotice(qint64 skewMs);

// The workstation's clock; tests set a wrong one.
void setWorkstationClock(std::function<QDateTime()> clock);
QDateTime workstationNow();
