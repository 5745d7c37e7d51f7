/*
 * Builds the scan-options dialog from a list of devices and turns the choices into ScanSettings,
 * and keeps the last device used in a per-user INI file. Each combo box carries the value that
 * matters in its item data (device name, dpi, colour flag), and settings() reads that data back,
 * so the shown labels never reach the scanner. The feeder choice comes from the radio buttons, and
 * extraOptions is copied through as set.
 */
#include "ScanDialog.h"

#include "data/WholeFile.h"
#include "widgets/DialogService.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Each call opens scanner.ini in the application's writable config folder, in INI format, so the
// reader and the writer below work on the same file.
QSettings scannerSettings()
{
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/scanner.ini"),
                     QSettings::IniFormat);
}

// The one key both lastScannerDevice and rememberScannerDevice use; renaming it loses what users
// remembered.
const QString kDeviceKey = QStringLiteral("scanner/device");

} // namespace

ScanDialog::ScanDialog(const QVector<ScannerDevice> &devices, const QString &lastDevice, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmScan"));
    setWindowTitle(QStringLiteral("Сканирование"));

    cbScanDevice = new QComboBox(this);
    cbScanDevice->setObjectName(QStringLiteral("cbScanDevice"));
    for (const ScannerDevice &device : devices)
        cbScanDevice->addItem(device.label, device.name);
    // findData gives -1 when lastDevice is empty or no longer listed, and the first device is then
    // chosen instead.
    const int last = cbScanDevice->findData(lastDevice);
    // With an empty device list the combo stays without a current item, and settings() then gives
    // an empty device name.
    cbScanDevice->setCurrentIndex(last >= 0 ? last : 0);

    cbScanResolution = new QComboBox(this);
    cbScanResolution->setObjectName(QStringLiteral("cbScanResolution"));
    for (int dpi : {150, 200, 300})
        cbScanResolution->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    // Index 1 is the middle entry, 200 dpi; the item data, not the label, is what settings()
    // reads.
    cbScanResolution->setCurrentIndex(1);

    cbScanMode = new QComboBox(this);
    cbScanMode->setObjectName(QStringLiteral("cbScanMode"));
    // The data true means colour and false grey; settings() copies it into s.colour.
    cbScanMode->addItem(QStringLiteral("Цветное"), true);
    cbScanMode->addItem(QStringLiteral("Оттенки серого"), false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Сканер:"), cbScanDevice);
    form->addRow(QStringLiteral("Разрешение:"), cbScanResolution);
    form->addRow(QStringLiteral("Цвет:"), cbScanMode);

    auto *source = new QGroupBox(QStringLiteral("Что сканировать"), this);
    rbScanOnePage = new QRadioButton(QStringLiteral("Одну страницу"), source);
    rbScanOnePage->setObjectName(QStringLiteral("rbScanOnePage"));
    rbScanFeeder = new QRadioButton(QStringLiteral("Все страницы из автоподатчика"), source);
    rbScanFeeder->setObjectName(QStringLiteral("rbScanFeeder"));
    // Both radio buttons share the group box as parent, so they are exclusive and one page is the
    // default.
    rbScanOnePage->setChecked(true);
    auto *sourceLayout = new QVBoxLayout(source);
    sourceLayout->addWidget(rbScanOnePage);
    sourceLayout->addWidget(rbScanFeeder);

    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Сканировать"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Only the accept and reject roles are wired, so the Сканировать button closes the dialog as
    // accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(source);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

ScanSettings ScanDialog::settings() const
{
    ScanSettings s;
    s.device = cbScanDevice->currentData().toString();
    s.dpi = cbScanResolution->currentData().toInt();
    s.colour = cbScanMode->currentData().toBool();
    // The feeder is used only when its radio button is checked; otherwise one page is scanned.
    s.feeder = rbScanFeeder->isChecked();
    s.extraOptions = extraOptions;
    return s;
}

QString lastScannerDevice()
{
    // Gives an empty string when no device was ever remembered.
    return scannerSettings().value(kDeviceKey).toString();
}

void rememberScannerDevice(const QString &device)
{
    QSettings settings = scannerSettings();
    settings.setValue(kDeviceKey, device);
    // The settings object ends with this function, so the write is handed to syncRemembered before
    // it goes out of scope.
    WholeFiles::syncRemembered(settings);
}
