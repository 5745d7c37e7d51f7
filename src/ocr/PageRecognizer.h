#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>

// Reads the text of one scanned page with Tesseract (Russian and English).
// One instance per thread: the engine is not shared between threads. The
// engine's library is loaded when first needed, so the program starts, and
// says what is missing, on a machine without it.
class PageRecognizer {
public:
    struct Result {
        bool ok = false;
        QString text;     // the page's text when ok
        QString failure;  // why not, in Russian, when not ok
    };

    static constexpr int DefaultTimeLimitMs = 60000;

    PageRecognizer();
    ~PageRecognizer();
    PageRecognizer(const PageRecognizer &) = delete;
    PageRecognizer &operator=(const PageRecognizer &) = delete;

    // Whether the engine and its language data could be loaded; when not,
    // setupError() says what is missing, once for all pages.
    bool isReady() const { return m_ready; }
    const QString &setupError() const { return m_setupError; }

    // "tesseract 5.3.0 rus+eng": stored beside each page's text.
    QString engineVersion() const;

    // A stored page's bytes (JPEG, or any picture format Qt reads).
    // `cancel`, when given, stops the page early once it turns true.
    Result recognize(const QByteArray &pictureBytes, int timeLimitMs = DefaultTimeLimitMs,
                     const std::atomic<bool> *cancel = nullptr);
    Result recognize(const QImage &picture, int timeLimitMs = DefaultTimeLimitMs, const std::atomic<bool> *cancel = nullptr);

    // Where the language data is looked for: TESSDATA_PREFIX, else the engine's default.
    static QString languages() { return QStringLiteral("rus+eng"); }
    // Without loading the engine: the message for missing language data, or empty.
    static QString missingLanguageData();
    // Without loading the engine: what recognition lacks (the library as far
    // as it can be told without loading it, language data), or empty.
    static QString missingComponents();
    // "Для распознавания текста не хватает …: установите пакеты …." for the
    // library and the languages ("rus", "eng") missing; empty when nothing is.
    static QString missingText(bool library, const QStringList &languages);

private:
    void *m_api = nullptr;
    bool m_ready = false;
    QString m_setupError;
};

// A page picture decoded for recognition: grey, at most about 300 dpi on A4,
// with the stored EXIF orientation applied. Null with `failure` set when the
// bytes cannot be read.
QImage decodeForRecognition(const QByteArray &bytes, QString *failure);
