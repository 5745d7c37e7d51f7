#pragma once

#include "data/ConnectionSettings.h"

#include <QTextStream>

#include <optional>

// kelvra-admin replica-check: one line for each server Server= names, each
// reached on its own (whatever its role): its address, «основной» or
// «резервный», how far a standby's replay is behind, and the schema version;
// a server that does not answer is said so. Returns 1 when no primary answers,
// when two answer as primary, or when the schema versions differ; else 0.
// PostgreSQL only: other stores throw DbError.
int runReplicaCheck(const ConnectionSettings &signedIn, QTextStream &out);

// "16/B374D848" as PostgreSQL writes a WAL position; nullopt when it is not one.
std::optional<quint64> walPosition(const QString &lsn);
