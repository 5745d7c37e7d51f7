/*
 * Decides whether a published build may replace the running program, then writes and launches the
 * script that swaps it in. decideUpdate relies on isNewerVersion, and publishedBuildProblem checks
 * the build's header, via executableKind, against ownExecutableKind and its carried version
 * against the row. writeUpdateFiles puts N_new and the script beside the program.
 * startUpdateScript then runs the script detached, so the file is replaced after the program lets
 * go of it, and removeLeftoverScript clears a script left behind. takeFirstNotice keeps a
 * per-version file in the state folder so that a refusal is reported once.
 */
#include "UpdateRules.h"

#include "FileVersion.h"
#include "data/TextCollation.h"
#include "data/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

bool isNullValue(const QVariant &value)
{
    // A QVariant that holds nothing and one that holds a null value, such as an SQL NULL, both
    // count as null.
    return !value.isValid() || value.isNull();
}

bool isDottedNumber(const QString &text)
{
    // Compiled once and reused. It requires digit groups joined by single dots, so "1..2", ".1"
    // and "1.0a" fail and fall back to plain text comparison.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dotted.match(text).hasMatch();
}

int compareDotted(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype parts = qMax(left.size(), right.size());
    static const QString zero(QStringLiteral("0"));
    for (qsizetype i = 0; i < parts; ++i) {
        const int c = TextCollation::compareDigitRuns(i < left.size() ? left[i] : zero, i < right.size() ? right[i] : zero);
        if (c != 0)
            return c;
    }
    return 0;
}

// The interpreter's view of a file name: bare when plain, else quoted, with
// '%' doubled because batch files expand it even inside quotes.
QString batName(const QString &fileName)
{
    // Only letters, digits, '_', '-' and '.' pass. "My App.exe" becomes "My App.exe" in quotes,
    // and "a%b" becomes "a%%b" in quotes.
    const bool plain = std::all_of(fileName.cbegin(), fileName.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
    });
    if (plain)
        return fileName;
    QString escaped = fileName;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The text in the ANSI code page the interpreter reads batch files in.
QByteArray ansiBytes(const QString &text)
{
    // Pure ASCII is the same in every code page, so no encoder is needed. If the encoder cannot be
    // created, the text falls back to Latin-1.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return text.toLatin1();
#ifdef Q_OS_WIN
    QStringEncoder encoder(QStringConverter::System);
#else
    QStringEncoder encoder("windows-1251");
#endif
    if (encoder.isValid())
        return encoder.encode(text);
    return text.toLatin1();
}

// A word for sh: single-quoted, with embedded quotes closed and reopened.
QString shQuoted(const QString &word)
{
    QString quoted = word;
    // Each quote closes the string, adds an escaped quote and reopens it: O'Brien becomes
    // 'O'\''Brien'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void saveFile(const QString &path, const QByteArray &bytes, bool runnable)
{
    WholeFiles::write(path, bytes);
#ifndef Q_OS_WIN
    // Mode 0755: the owner reads, writes and runs, while group and others read and run. On
    // Windows, the .exe name alone makes the file runnable.
    if (runnable) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
#else
    Q_UNUSED(runnable);
#endif
}

} // namespace

bool isNewerVersion(const QVariant &published, const QString &running)
{
    if (isNullValue(published))
        return false;
    const QString text = published.toString();
    if (isDottedNumber(text) && isDottedNumber(running))
        return compareDotted(text, running) > 0;
    // QString compares UTF-16 code units: the first difference decides, and
    // a text that starts the other is the lesser.
    return QString::compare(text, running, Qt::CaseSensitive) > 0;
}

UpdateDecision decideUpdate(const PublishedRow &row, const QString &programName, const QString &runningVersion)
{
    // Both zero rows and several rows decline, since no single build is then identified.
    if (row.rowCount != 1)
        return UpdateDecision::Decline;
    if (isNullValue(row.progName) || row.progName.toString() != programName)
        return UpdateDecision::Decline;
    if (!isNewerVersion(row.progVer, runningVersion))
        return UpdateDecision::Decline;
    // An empty Prog_Exe declines here, before any file is written.
    if (isNullValue(row.progExe) || row.progExe.toByteArray().isEmpty())
        return UpdateDecision::Decline;
    return UpdateDecision::Update;
}

QString updateScriptName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("update.bat");
#else
    return QStringLiteral("update.sh");
#endif
}

QString executableName(const QString &programName)
{
#ifdef Q_OS_WIN
    return programName + QStringLiteral(".exe");
#else
    return programName;
#endif
}

QString newExecutableName(const QString &programName)
{
    // The suffix goes before the extension: N gives N_new.exe on Windows and N_new elsewhere.
    return executableName(programName + QStringLiteral("_new"));
}

QByteArray updateBatBytes(const QString &programName)
{
    const QString oldExe = batName(programName + QStringLiteral(".exe"));
    const QString newExe = batName(programName + QStringLiteral("_new.exe"));
    // The first loop retries deleting the old exe while it still exists, because a running exe
    // cannot be deleted. If no new file exists, the script skips to starting the old exe. The
    // second loop retries the rename until N_new.exe is gone. No pid is needed because the retries
    // wait on the file instead.
    const QStringList lines = {
        QStringLiteral(":label1"),
        QStringLiteral("if Exist ") + newExe + QStringLiteral(" del ") + oldExe + QStringLiteral(" else goto Label3"),
        QStringLiteral("if Exist ") + oldExe + QStringLiteral(" goto label1"),
        QStringLiteral(":label2"),
        QStringLiteral("ren ") + newExe + QLatin1Char(' ') + oldExe,
        QStringLiteral("if Exist ") + newExe + QStringLiteral(" goto label2"),
        QStringLiteral(":label3"),
        // %* hands the old build's arguments (--config FILE) to the new one.
        oldExe + QStringLiteral(" %*"),
        QStringLiteral("del update.bat"),
    };
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return ansiBytes(text);
}

QByteArray updateShBytes(const QString &programName, const QString &exeFileName)
{
    // An empty exeFileName means the program file is named by programName alone.
    const QString oldExe = shQuoted(exeFileName.isEmpty() ? programName : exeFileName);
    const QString newExe = shQuoted(programName + QStringLiteral("_new"));
    // %1 is the old name and %2 the new name, both quoted. The loop waits at most 300 × 0.2 s = 60
    // s for the pid, then moves the new file in regardless. Without a pid, the loop ends at once.
    const QString text = QStringLiteral(
                             "#!/bin/sh\n"
                             "# Puts the new build in place of the program once the old one has ended,\n"
                             "# then starts it. $1: the ending program's pid; the rest: its arguments.\n"
                             "cd \"$(dirname \"$0\")\" || exit 1\n"
                             "pid=$1\n"
                             "[ $# -gt 0 ] && shift\n"
                             "n=0\n"
                             "while [ -n \"$pid\" ] && kill -0 \"$pid\" 2>/dev/null && [ \"$n\" -lt 300 ]; do\n"
                             "    sleep 0.2\n"
                             "    n=$((n + 1))\n"
                             "done\n"
                             "if [ -e %2 ]; then\n"
                             "    mv -f -- %2 %1\n"
                             "    chmod +x -- %1\n"
                             "fi\n"
                             "nohup ./%1 \"$@\" </dev/null >/dev/null 2>&1 &\n"
                             "rm -f -- update.sh\n")
                             .arg(oldExe, newExe);
    // sh reads the script bytes as they are, so UTF-8 keeps non-ASCII names intact.
    return text.toUtf8();
}

QByteArray updateScriptBytes(const QString &programName, const QString &exeFileName)
{
#ifdef Q_OS_WIN
    // The batch script names N.exe; a file named otherwise keeps N as its stem.
    Q_UNUSED(exeFileName);
    return updateBatBytes(programName);
#else
    return updateShBytes(programName, exeFileName);
#endif
}

void writeUpdateFiles(const QString &programFolder, const QString &programName, const QByteArray &exeBytes,
                      const QString &exeFileName)
{
    const QDir folder(programFolder);
    // Both files are marked runnable: the new build must start after it is renamed, and the script
    // is run through /bin/sh or cmd.
    saveFile(folder.filePath(newExecutableName(programName)), exeBytes, true);
    saveFile(folder.filePath(updateScriptName()), updateScriptBytes(programName, exeFileName), true);
}

void startUpdateScript(const QString &programFolder, qint64 ownPid, const QStringList &arguments)
{
    // All three standard streams go to the null device, so the detached script holds no pipe to
    // the ending program.
    QProcess process;
    process.setWorkingDirectory(programFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    Q_UNUSED(ownPid);
    process.setProgram(QStringLiteral("cmd.exe"));
    // cmd /c runs update.bat, which the working folder resolves, and the program's arguments reach
    // the script's %*. CREATE_NO_WINDOW keeps a console window from appearing.
    process.setArguments(QStringList{QStringLiteral("/c"), updateScriptName()} + arguments);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NO_WINDOW;
    });
#else
    process.setProgram(QStringLiteral("/bin/sh"));
    // The absolute path is given so the script's "dirname $0" finds its folder. The pid is passed
    // as $1, ahead of the arguments.
    process.setArguments(QStringList{QDir(programFolder).absoluteFilePath(updateScriptName()), QString::number(ownPid)}
                         + arguments);
#endif
    // The result is discarded, and the QProcess object may be destroyed at once because the child
    // is detached.
    process.startDetached();
}

void removeLeftoverScript(const QString &programFolder)
{
    QFile::remove(QDir(programFolder).filePath(updateScriptName()));
}

QString ExecutableKind::describe() const
{
    switch (format) {
    case Format::Elf:
        return QStringLiteral("ELF %1-bit, машина %2").arg(bits).arg(machine);
    case Format::Pe:
        // The machine number is padded to four hex digits: 0x14c is shown as 0x014c.
        return QStringLiteral("PE (Windows) %1-bit, машина 0x%2").arg(bits).arg(machine, 4, 16, QLatin1Char('0'));
    case Format::None:
        break;
    }
    return QStringLiteral("не программа");
}

ExecutableKind executableKind(const QByteArray &bytes)
{
    ExecutableKind kind;
    // Reads width bytes starting at at, in big-endian order when big is set. The little-endian
    // bytes 3E 00 give 0x003E = 62.
    auto number = [&bytes](qsizetype at, int width, bool big) {
        quint32 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(bytes[at + (big ? i : width - 1 - i)]);
        return value;
    };
    // Twenty bytes cover e_machine at offsets 18 and 19. Class 1 or 2 gives 32 or 64 bits, and
    // data 1 or 2 gives little- or big-endian. Any other value leaves the kind as None.
    if (bytes.size() >= 20 && bytes.startsWith("\x7f" "ELF")) {
        const char elfClass = bytes[4];
        const char data = bytes[5];
        if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
            return kind;
        kind.format = ExecutableKind::Format::Elf;
        kind.bits = elfClass == 2 ? 64 : 32;
        kind.machine = number(18, 2, data == 2);
        return kind;
    }
    // 0x40 bytes cover the DOS header, including its PE offset at 0x3C. The check pe ≤ size − 26
    // keeps the reads up to pe+25 inside the bytes, and size is at least 64, so the subtraction
    // cannot wrap.
    if (bytes.size() >= 0x40 && bytes.startsWith("MZ")) {
        const quint32 pe = number(0x3C, 4, false);
        if (pe > quint32(bytes.size()) - 26 || bytes.mid(pe, 4) != QByteArray("PE\0\0", 4))
            return kind;
        kind.format = ExecutableKind::Format::Pe;
        kind.machine = number(pe + 4, 2, false);
        // The optional header's magic: 0x10b for 32-bit, 0x20b for 64-bit images.
        kind.bits = number(pe + 24, 2, false) == 0x20b ? 64 : 32;
    }
    return kind;
}

ExecutableKind ownExecutableKind()
{
    QFile own(QCoreApplication::applicationFilePath());
    if (!own.open(QIODevice::ReadOnly))
        return {};
    // Only the first 4096 bytes are read, the same prefix publishedBuildProblem examines. A PE
    // header beyond that offset reads as None in both.
    QByteArray head = own.read(4096);
    return executableKind(head);
}

QString publishedBuildProblem(const QByteArray &exe, const QString &rowVersion, const ExecutableKind &own)
{
    // The checks run in a fixed order: not an executable, another platform, no carried version, a
    // different version. The version must equal the row text exactly.
    const ExecutableKind kind = executableKind(exe.left(4096));
    if (kind.format == ExecutableKind::Format::None)
        return QStringLiteral("опубликованный файл (%1 байт) не является программой").arg(exe.size());
    if (!kind.sameAs(own))
        return QStringLiteral("опубликована программа для другой платформы (%1; здесь %2)").arg(kind.describe(), own.describe());
    const QString carried = fileVersionOfBytes(exe);
    if (carried.isEmpty())
        return QStringLiteral("опубликованная программа не несёт сведений о версии, а строка обещает «%1»").arg(rowVersion);
    if (carried != rowVersion)
        return QStringLiteral("опубликованная программа несёт версию «%1», а строка обещает «%2»").arg(carried, rowVersion);
    return {};
}

bool programFolderWritable(const QString &programFolder)
{
    // The XXXXXX is replaced with a unique name. The probe file is removed when probe goes out of
    // scope.
    QTemporaryFile probe(QDir(programFolder).filePath(QStringLiteral(".kelvra-update-XXXXXX")));
    return probe.open();
}

bool takeFirstNotice(const QString &stateFolder, const QString &version)
{
    const QString path = QDir(stateFolder).filePath(QStringLiteral("update-notice"));
    QFile file(path);
    // A stored version equal to this one, after trimming its newline, means the notice was already
    // given.
    if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).trimmed() == version)
        return false;
    // The read handle is closed before QSaveFile replaces the file.
    file.close();
    QDir().mkpath(stateFolder);
    QSaveFile out(path);
    // The result is true even when the file cannot be saved, so an unwritable state folder gives
    // the notice at every start.
    if (out.open(QIODevice::WriteOnly)) {
        out.write(version.toUtf8() + '\n');
        out.commit();
    }
    return true;
}
