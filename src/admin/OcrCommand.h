#pragma once

#include "data/ConnectionSettings.h"

#include <QStringList>
#include <QTextStream>
#include <atomic>

// kelvra-admin ocr [--since DD.MM.YYYY] [--jobs N] [--after PAGE]: recognises
// the text of the stored pages that have none yet (with --after, only pages
// stored after that one: the program's background recognition). Ctrl+C stops after the pages under way; the
// next run goes on where this one stopped. Returns the exit code.
int runOcrCommand(const ConnectionSettings &settings, const QStringList &args, QTextStream &out, QTextStream &err,
                  const std::atomic<bool> *stop = nullptr);

// The options the command takes, which the admin command passes through.
bool isOcrOption(const QString &argument);
