#pragma once

#include "scanner/Scanner.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;

// Asks how to scan: the device (the last one used comes first), the
// resolution (150, 200 or 300 dpi; 200 at first), colour or grey, and one
// page or every page of the document feeder.
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanDialog(const QVector<ScannerDevice> &devices, const QString &lastDevice, QWidget *parent = nullptr);

    QComboBox *cbScanDevice;
    QComboBox *cbScanResolution;
    QComboBox *cbScanMode;
    QRadioButton *rbScanOnePage;
    QRadioButton *rbScanFeeder;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Further device options for this run (tests set the test device's own).
    QList<QPair<QByteArray, QByteArray>> extraOptions;

    ScanSettings settings() const;
};

// The device used last, kept per user.
QString lastScannerDevice();
void rememberScannerDevice(const QString &device);
