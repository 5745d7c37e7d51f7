#pragma once

#include <QStringList>
#include <QTextStream>

// `kelvra-bench latency [--rtt 0,40] [--replica 1] [--trace]`: starts a
// throwaway PostgreSQL cluster, runs the clerk's actions in a child process
// through a forwarder adding the round-trip time, and removes the cluster.
// With --replica, each day is run again with its standby as ReadServer=
// behind a forwarder of that round-trip time, and the failover to the
// promoted standby is timed last.
int benchLatency(const QStringList &args, QTextStream &out);
// The child: the actions on the server the settings file names (`--server FILE`).
int benchLatencyRun(const QStringList &args, QTextStream &out);
