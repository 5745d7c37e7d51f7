#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

// The scanner as the page intake sees it. Linux talks to SANE; a Windows back
// end (WIA) implements the same interface.

struct ScannerDevice {
    QString name;    // what the back end opens ("test:0", "epson2:libusb:001:004")
    QString label;   // what the user reads
};

struct ScanSettings {
    QString device;
    int dpi = 200;
    bool colour = true;
    bool feeder = false;   // every page of the document feeder, else one page
    // Further options of the device by name (tests use the test device's own).
    QList<QPair<QByteArray, QByteArray>> extraOptions;
};

// Failures carry a Russian reason; IntakeError with origin "сканер".
class Scanner {
public:
    virtual ~Scanner() = default;
    virtual QVector<ScannerDevice> devices() = 0;
    // Opens the device and sets it up for the run.
    virtual void open(const ScanSettings &settings) = 0;
    // Scans the next page. Nothing when the feeder is empty, or after the one
    // page of a flatbed run. Blocks; may run on a worker thread.
    virtual std::optional<QImage> scanPage() = 0;
    // Stops the page under way; safe from another thread than scanPage's.
    virtual void cancel() = 0;
    virtual void close() = 0;
};

// The platform's scanner: on Linux SANE in the helper kelvra-scan beside the
// program (ProcessScanner.h); nullptr where the program has none.
std::unique_ptr<Scanner> makeScanner();
