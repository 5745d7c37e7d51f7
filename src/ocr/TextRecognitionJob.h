#pragma once

#include "PageTextStore.h"
#include "data/ConnectionSettings.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class Connection;
class PageRecognizer;

// Recognises the stored pages that have no text yet and stores their text,
// through a connection of its own: used by the program's background worker and
// by `kelvra-admin ocr`. What one workstation recognised is there for all; a
// page another one is working on is left to it.
class TextRecognitionJob {
public:
    struct Options {
        QDate since;                  // only documents dated on or after it
        int afterScanId = 0;          // only pages added after this one
        int jobs = 1;                 // pages recognised at once
        int timeLimitMs = 60000;      // per page
        const std::atomic<bool> *stop = nullptr;               // checked between pages
        std::function<void(int done, int total)> progress;     // after every page
    };
    struct Summary {
        int recognised = 0;
        int failed = 0;
        int resumed = 0;      // of those, pages a recognition that never finished had left
        int lastScanId = 0;   // the newest page looked at
        QString setupError;   // language data missing: nothing was done
    };

    // Connects at once; throws DbError when it cannot.
    explicit TextRecognitionJob(const ConnectionSettings &settings);
    ~TextRecognitionJob();

    PageTextStore &store() { return *m_store; }
    Summary run(const Options &options);

    // Claims left by a recognition that never finished (a killed program or a
    // workstation switched off) are given up so that the pages are recognised
    // again by the next run(), which counts them as resumed. Returns how many.
    int releaseStaleClaims();

private:
    QSet<int> m_released;   // pages whose stale claims were given up
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<PageTextStore> m_store;
    std::unique_ptr<PageRecognizer> m_probe;
};
