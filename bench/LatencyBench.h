#pragma once

#include <QStringList>
#include <QTextStream>

// `kelvra-bench latency [--rtt 0,40] [--trace]`: starts a throwaway PostgreSQL
// cluster, runs the clerk's actions in a child process through a forwarder
// adding the round-trip time, and removes the cluster.
int benchLatency(const QStringList &args, QTextStream &out);
// The child: the actions on the server the settings file names (`--server FILE`).
int benchLatencyRun(const QStringList &args, QTextStream &out);
