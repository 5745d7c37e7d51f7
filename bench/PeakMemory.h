#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a command and returns its peak resident size in kilobytes, or -1 when
// it did not end well. A quiet command's output goes nowhere.
inline long peakKb(const QByteArray &program, const QList<QByteArray> &args, bool quiet = false)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char *> argv{const_cast<char *>(program.constData())};
        for (const QByteArray &a : args)
            argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        execv(program.constData(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        qWarning("%s ended with status %d", program.constData(), status);
        return -1;
    }
    return usage.ru_maxrss;
}
