#pragma once

#include "scanner/Scanner.h"

#include <functional>

// The scanner through SANE. `reading` is called after every block read from
// the device, so that the helper can tell the program that the page is moving.
std::unique_ptr<Scanner> makeSaneScanner(std::function<void()> reading = {});

// The text shown for a device in the device list.
QString scannerLabel(const QString &vendor, const QString &model, const QString &name);
