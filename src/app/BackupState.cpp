// The store's backups as the main window shows them: the last verified one in
// «Справочник», and a reminder for the administrator when it is old.
#include "TfrmMain.h"

#include "records/BackupsRepository.h"
#include "records/TdmMain.h"
#include "records/RightsRepository.h"
#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "data/EventLog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

namespace {

// Passed to backupOverdue as the age limit in days for the last verified backup; the reminder text
// speaks of more than a week, so the two must change together.
constexpr int OverdueDays = 7;

// The marker sits in the event log's folder, next to the log itself.
QString reminderFile() { return QDir(EventLog::folder()).filePath(QStringLiteral("backup-reminded")); }

// Once a day per workstation and user.
bool remindedToday()
{
    // A missing or unreadable marker counts as not reminded yet; trimmed() lets a trailing newline
    // still match the ISO date (yyyy-MM-dd) that markReminded writes.
    QFile file(reminderFile());
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == QDate::currentDate().toString(Qt::ISODate).toLatin1();
}

void markReminded()
{
    // The folder may not exist yet on a first run; QSaveFile replaces the marker only on commit,
    // so a failed write leaves the old date and the reminder simply comes again.
    QDir().mkpath(EventLog::folder());
    QSaveFile file(reminderFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QDate::currentDate().toString(Qt::ISODate).toLatin1());
        file.commit();
    }
}

QString when(const QDateTime &at) { return at.toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

} // namespace

void TfrmMain::showBackupState()
{
    // last stays invalid when there is no verified backup; the label and the reminder text both
    // branch on that.
    QDateTime last, created;
    try {
        // If either value cannot be read, the error is logged and the label is left as it was,
        // with no reminder.
        BackupsRepository backups(*dm().conADOMain);
        last = backups.lastVerified();
        created = backups.storeCreated();
    } catch (const std::exception &e) {
        EventLog::write(QStringLiteral("Сведения о резервных копиях не прочитаны: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    dxbrbtnLastBackup->setText(last.isValid() ? QStringLiteral("Последняя проверенная резервная копия: %1").arg(when(last))
                                              : QStringLiteral("Проверенных резервных копий ещё нет"));
    dxbrbtnLastBackup->setVisible(true);
    // Only the administrator roles are reminded; the marker file is read last, after the cheaper
    // checks.
    const Rights::Role role = m_ctx.rights.role;
    const bool administrator = role == Rights::Role::Administrator || role == Rights::Role::Everything;
    if (!administrator || !BackupsRepository::backupOverdue(last, created, QDateTime::currentDateTime(), OverdueDays) || remindedToday())
        return;
    const QString text = last.isValid()
        ? QStringLiteral("Последняя проверенная резервная копия хранилища сделана %1 — больше недели назад.").arg(when(last))
        : QStringLiteral("У хранилища нет ни одной проверенной резервной копии, а работает оно с %1.").arg(when(created));
    // Told once the window is up, not in the middle of the start.
    QTimer::singleShot(0, this, [this, text] {
        markReminded();
        dialogs().warning(text + QStringLiteral(" Сделайте копию: kelvra-admin backup ПАПКА (и проверьте её: kelvra-admin verify "
                                                "ПАПКА); ежедневные копии делает служба kelvra-backup.timer — см. README, "
                                                "«Backup and restore»."));
    });
}
