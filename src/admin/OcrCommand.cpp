/*
 * Runs the ocr command: it parses the options, then drives a TextRecognitionJob over the pages
 * that have no text yet, printing progress on one line. Ctrl+C reaches a SIGINT handler that only
 * sets an atomic flag. The job's progress callback turns that flag, or the caller's `stop`, into
 * the stop flag the job watches, so a stop takes effect at the next progress report. The previous
 * SIGINT handler is put back after the run. The exit code is 2 for bad options, 1 for a setup
 * error from the job, and 0 for a run that finished or was stopped.
 */
#include "OcrCommand.h"

#include "data/EventLog.h"
#include "ocr/TextRecognitionJob.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>

namespace {

// Set by the handler and read by the progress callback; reset at the start of each run.
std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int)
{
    g_interrupted = true;
}

struct OcrOptions {
    QDate since;
    int jobs = 0;
    int after = 0;
};

// Throws a QString describing bad usage.
OcrOptions parseOptions(const QStringList &args)
{
    OcrOptions o;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        // "--jobs=4" splits at the first '='; otherwise the next argument is the value, so "--jobs
        // 4" reads the same. With no next argument the value stays empty and the checks below
        // reject it. An unknown name is rejected even after it has taken the next argument as its
        // value.
        if (const qsizetype eq = name.indexOf(u'='); eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        if (name == QLatin1String("--since")) {
            // DD.MM.YYYY is tried first, then the ISO form.
            o.since = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
            if (!o.since.isValid())
                o.since = QDate::fromString(value, Qt::ISODate);
            if (!o.since.isValid())
                throw QStringLiteral("Дата «%1» не распознана: укажите её как ДД.ММ.ГГГГ.").arg(value);
        } else if (name == QLatin1String("--after")) {
            bool ok = false;
            o.after = value.toInt(&ok);
            // Zero is accepted, as is any other non-negative page id.
            if (!ok || o.after < 0)
                throw QStringLiteral("Номер страницы «%1» должен быть числом.").arg(value);
        } else if (name == QLatin1String("--jobs")) {
            bool ok = false;
            o.jobs = value.toInt(&ok);
            if (!ok || o.jobs < 1 || o.jobs > 64)
                throw QStringLiteral("Число заданий «%1» должно быть от 1 до 64.").arg(value);
        } else {
            throw QStringLiteral("Лишний аргумент команды ocr: %1.").arg(args[i]);
        }
    }
    // jobs is still 0 only when --jobs was not given, since a given value below 1 throws; it then
    // falls back to the thread count, at least 1.
    if (o.jobs == 0)
        o.jobs = std::max(1, QThread::idealThreadCount());
    return o;
}

} // namespace

bool isOcrOption(const QString &argument)
{
    // An option matches as the bare name or as the name followed by '=' and a value; "--jobs4"
    // does not match.
    for (const char *name : {"--since", "--jobs", "--after"})
        if (argument == QLatin1String(name) || argument.startsWith(QLatin1String(name) + QLatin1Char('=')))
            return true;
    return false;
}

int runOcrCommand(const ConnectionSettings &settings, const QStringList &args, QTextStream &out, QTextStream &err,
                  const std::atomic<bool> *stop)
{
    OcrOptions o;
    try {
        o = parseOptions(args);
    } catch (const QString &why) {
        err << why << "\n";
        return 2;
    }
    // Reset so that a stop from an earlier run in the same process does not end this one at once.
    g_interrupted = false;
    auto *previous = std::signal(SIGINT, onInterrupt);
    std::atomic<bool> stopFlag{false};
    TextRecognitionJob job(settings);
    // Returns how many pages an interrupted run left claimed; the count is reported below.
    const int abandoned = job.releaseStaleClaims();

    TextRecognitionJob::Options options;
    options.since = o.since;
    options.afterScanId = o.after;
    options.jobs = o.jobs;
    options.stop = &stopFlag;
    QElapsedTimer clock;
    clock.start();
    // Stop requests are checked each time the job reports progress; "\r" rewrites the same line
    // each time.
    options.progress = [&](int done, int total) {
        if ((stop && stop->load()) || g_interrupted.load())
            stopFlag = true;
        out << QStringLiteral("\rРаспознано страниц: %1 из %2").arg(done).arg(total) << Qt::flush;
    };
    if (abandoned > 0)
        out << QStringLiteral("Страниц, брошенных прерванным распознаванием: %1; они будут распознаны снова.\n").arg(abandoned);
    out << QStringLiteral("Страниц без текста: %1; заданий: %2. Ctrl+C остановит распознавание, "
                          "повторный запуск продолжит его.\n")
               .arg(job.store().countPagesWithoutText(o.since))
               .arg(o.jobs)
        << Qt::flush;
    const TextRecognitionJob::Summary summary = job.run(options);
    // Restored before the summary, whether the run finished or was stopped.
    std::signal(SIGINT, previous);
    if (!summary.setupError.isEmpty()) {
        err << summary.setupError << "\n";
        EventLog::write(QStringLiteral("kelvra-admin ocr: ") + summary.setupError);
        return 1;
    }
    // The elapsed time is whole seconds, rounded down by integer division.
    out << QStringLiteral("\nГотово за %1 с: распознано %2, не удалось %3%4%5.\n")
               .arg(clock.elapsed() / 1000)
               .arg(summary.recognised)
               .arg(summary.failed)
               .arg(summary.resumed > 0 ? QStringLiteral("; из них продолжено после прерванного распознавания %1").arg(summary.resumed)
                                        : QString())
               .arg(stopFlag.load() ? QStringLiteral("; остановлено, повторный запуск продолжит") : QString());
    return 0;
}
