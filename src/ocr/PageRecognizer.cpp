/*
 * Turns a scanned page into text with the Tesseract engine, which is loaded at run time through
 * its C interface rather than linked. TesseractLibrary::get loads and resolves the library once
 * per process. Each PageRecognizer then creates its own engine handle, and since recognize sets
 * and clears that handle's page, calls on one object must not overlap. recognize works on 8-bit
 * grey pictures and runs the engine under a monitor carrying a deadline and an optional cancel
 * flag. Whatever is missing, library or language data, is gathered into one message naming what to
 * install, and every recognize call returns that message until setup succeeds.
 */
#include "PageRecognizer.h"

#include "picture/PagePicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QLibrary>

namespace {

// A 300-dpi A4 scan is 2480x3508; larger scans are read down to that, which
// is what the engine is trained for and bounds the memory a page takes.
constexpr int MaxRecognitionSide = 3600;

} // namespace

// failure may be null. On failure a null image is returned, and recognize(QByteArray) checks for
// exactly that.
QImage decodeForRecognition(const QByteArray &bytes, QString *failure)
{
    // The pictures' own pipeline: its bounds refuse a hostile file quickly, and
    // a larger scan is decoded down to about 300 dpi on A4.
    const DecodedPicture picture = decodePagePicture(bytes, PictureRequest{QSize(MaxRecognitionSide, MaxRecognitionSide)});
    // An empty reason from the pipeline is replaced by a generic one, so the caller always has
    // text to show.
    if (!picture.ok()) {
        if (failure)
            *failure = picture.reason.isEmpty() ? QStringLiteral("изображение не читается") : picture.reason;
        return {};
    }
    // One byte per pixel, matching the bytes-per-pixel of 1 that setImage is given.
    return picture.image.convertToFormat(QImage::Format_Grayscale8);
}

namespace {

// Names the engine's library file to load instead of looking in the usual places.
constexpr char LibraryVariable[] = "KELVRA_TESSERACT_LIBRARY";

// The engine's C interface, resolved from its library at run time.
struct TesseractLibrary {
    using Create = void *(*)();
    using Handle = void (*)(void *);
    using Init2 = int (*)(void *, const char *, const char *, int);
    using SetInt = void (*)(void *, int);
    using SetImage = void (*)(void *, const unsigned char *, int, int, int, int);
    using Recognize = int (*)(void *, void *);
    using Text = char *(*)(void *);
    using DeleteText = void (*)(const char *);
    using Version = const char *(*)();
    using MonitorCreate = void *(*)();
    using MonitorCancel = void (*)(void *, bool (*)(void *, int));
    using MonitorThis = void (*)(void *, void *);

    // load fills each pointer from the C function of the matching name. If any one is left null,
    // error is set; a missing library leaves every pointer null.
    Create create = nullptr;
    Handle destroy = nullptr, end = nullptr, clear = nullptr, monitorDelete = nullptr;
    Init2 init = nullptr;
    SetInt pageSegMode = nullptr, resolution = nullptr, deadline = nullptr;
    SetImage setImage = nullptr;
    Recognize recognize = nullptr;
    Text text = nullptr;
    DeleteText deleteText = nullptr;
    Version version = nullptr;
    MonitorCreate monitorCreate = nullptr;
    MonitorCancel monitorCancel = nullptr;
    MonitorThis monitorThis = nullptr;
    bool missing = false;   // no library to load
    QString error;          // a library that does not fit

    // The function-local static makes loading happen once, on the first call, and is thread-safe
    // under C++11. missing and error then hold for the whole process, so a library installed later
    // needs a restart.
    static const TesseractLibrary &get()
    {
        static const TesseractLibrary library = load();
        return library;
    }

private:
    static TesseractLibrary load()
    {
        // Pages are spread over threads by the caller: the engine keeps to one
        // thread per page. Its OpenMP runtime reads this when the library loads.
        if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
            qputenv("OMP_THREAD_LIMIT", "1");
        TesseractLibrary t;
        // Static so that the QLibrary, and the code its pointers lead into, lives for the whole
        // process.
        static QLibrary lib;
        const QString chosen = qEnvironmentVariable(LibraryVariable);
        if (!chosen.isEmpty()) {
            lib.setFileName(chosen);
            lib.load();
        } else {
            // Tried in order: the library with major version 5, then the same name with no version
            // suffix, then libtesseract-5. The first that loads ends the search.
            for (const auto &[name, version] : {std::pair{"tesseract", 5}, std::pair{"tesseract", -1}, std::pair{"libtesseract-5", -1}}) {
                lib.setFileNameAndVersion(QString::fromLatin1(name), version);
                if (lib.load())
                    break;
            }
        }
        if (!lib.isLoaded()) {
            t.missing = true;
            return t;
        }
        bool ok = true;
        // resolve keeps going after a failure so that every pointer gets its value, but ok stays
        // false once any symbol is absent.
        auto resolve = [&](auto &fn, const char *symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(symbol));
            ok = ok && fn;
        };
        resolve(t.create, "TessBaseAPICreate");
        resolve(t.destroy, "TessBaseAPIDelete");
        resolve(t.end, "TessBaseAPIEnd");
        resolve(t.clear, "TessBaseAPIClear");
        resolve(t.init, "TessBaseAPIInit2");
        resolve(t.pageSegMode, "TessBaseAPISetPageSegMode");
        resolve(t.resolution, "TessBaseAPISetSourceResolution");
        resolve(t.setImage, "TessBaseAPISetImage");
        resolve(t.recognize, "TessBaseAPIRecognize");
        resolve(t.text, "TessBaseAPIGetUTF8Text");
        resolve(t.deleteText, "TessDeleteText");
        resolve(t.version, "TessVersion");
        resolve(t.monitorCreate, "TessMonitorCreate");
        resolve(t.monitorDelete, "TessMonitorDelete");
        resolve(t.monitorCancel, "TessMonitorSetCancelFunc");
        resolve(t.monitorThis, "TessMonitorSetCancelThis");
        resolve(t.deadline, "TessMonitorSetDeadlineMSecs");
        // With any symbol missing, the constructor stops before creating an engine and reports
        // this message instead.
        if (!ok)
            t.error = QStringLiteral("Библиотека распознавания текста Tesseract несовместима: %1.").arg(lib.fileName());
        return t;
    }
};

// The engine mode passed to Init2 and the page segmentation mode passed to SetPageSegMode, as the
// C interface numbers them.
constexpr int OemLstmOnly = 1;
constexpr int PsmAuto = 3;

// Without loading it: whether the dynamic loader would find the engine's
// library. Only where that can be told (its cache on Linux); elsewhere the
// loading itself tells.
bool libraryInstalled()
{
    // An explicitly chosen file decides alone: whether it exists is the answer.
    const QString chosen = qEnvironmentVariable(LibraryVariable);
    if (!chosen.isEmpty())
        return QFileInfo::exists(chosen);
#if defined(Q_OS_LINUX)
    QFile cache(QStringLiteral("/etc/ld.so.cache"));
    // An unreadable cache tells nothing, so the library is taken as present and loading will tell.
    if (!cache.open(QIODevice::ReadOnly))
        return true;
    // A plain byte search, so any versioned libtesseract.so entry in the cache matches.
    if (cache.readAll().contains("libtesseract.so"))
        return true;
    // Folders in LD_LIBRARY_PATH are not in the cache, so they are listed directly.
    for (const QString &folder : qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts))
        if (!QDir(folder).entryList({QStringLiteral("libtesseract.so*")}, QDir::Files).isEmpty())
            return true;
    return false;
#else
    return true;
#endif
}

// The language data the engine cannot find, as languages() names them.
QStringList missingLanguages()
{
    // TESSDATA_PREFIX replaces the default folders entirely; both the prefix itself and its
    // tessdata subfolder are tried.
    QStringList folders;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        folders << prefix << prefix + QStringLiteral("/tessdata");
    else
        folders << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
                << QStringLiteral("/usr/share/tessdata") << QStringLiteral("/usr/local/share/tessdata")
                << QCoreApplication::applicationDirPath() + QStringLiteral("/tessdata");
    QStringList missing;
    // languages() is '+'-joined. Each part is found if any folder holds <part>.traineddata, and
    // the order of languages() is kept in the result.
    for (const QString &language : PageRecognizer::languages().split(u'+')) {
        const bool found = std::any_of(folders.begin(), folders.end(), [&](const QString &folder) {
            return QFileInfo::exists(folder + u'/' + language + QStringLiteral(".traineddata"));
        });
        if (!found)
            missing << language;
    }
    return missing;
}

} // namespace

QString PageRecognizer::missingText(bool library, const QStringList &languages)
{
    // What is missing, in the genitive after "не хватает", with the Debian package of each.
    QStringList parts, packages;
    if (library) {
        parts << QStringLiteral("библиотеки Tesseract");
        packages << QStringLiteral("tesseract-ocr");
    }
    QStringList names;
    for (const QString &language : languages) {
        names << (language == QLatin1String("rus") ? QStringLiteral("русского")
                  : language == QLatin1String("eng") ? QStringLiteral("английского")
                                                      : language);
        packages << QStringLiteral("tesseract-ocr-") + language;
    }
    // Example: library missing with languages rus and eng gives «библиотеки Tesseract» and «данных
    // русского и английского языков». The packages tesseract-ocr, tesseract-ocr-rus and
    // tesseract-ocr-eng are listed as "a, b и c".
    if (names.size() == 1)
        parts << QStringLiteral("данных %1 языка").arg(names.first());
    else if (!names.isEmpty())
        parts << QStringLiteral("данных %1 и %2 языков").arg(QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")),
                                                            names.last());
    // Nothing missing gives an empty string, which the constructor takes as ready to go on.
    if (parts.isEmpty())
        return {};
    auto listed = [](const QStringList &items) {
        return items.size() == 1 ? items.first()
                                 : QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" и ") + items.last();
    };
#ifdef Q_OS_WIN
    // On Windows no packages are named; the hint is to reinstall instead.
    const QString hint = QStringLiteral("переустановите программу");
#else
    const QString hint = (packages.size() == 1 ? QStringLiteral("установите пакет ") : QStringLiteral("установите пакеты ")) + listed(packages);
#endif
    return QStringLiteral("Для распознавания текста не хватает %1: %2.").arg(listed(parts), hint);
}

namespace {

// The engine's monitor calls this with the pointer set through monitorThis. The int argument is
// ignored, and returning true stops recognition.
bool cancelRequested(void *flag, int)
{
    return static_cast<const std::atomic<bool> *>(flag)->load();
}

} // namespace

QString PageRecognizer::missingLanguageData()
{
    return missingText(false, missingLanguages());
}

QString PageRecognizer::missingComponents()
{
    // Unlike missingLanguageData, this also checks the library, without loading it, so it can be
    // asked before any PageRecognizer exists.
    return missingText(!libraryInstalled(), missingLanguages());
}

PageRecognizer::PageRecognizer()
{
    // The first recognizer constructed pays for loading the library.
    const TesseractLibrary &t = TesseractLibrary::get();
    // What is missing is one message for the whole run, not one per page,
    // and names every package to install at once.
    m_setupError = t.error.isEmpty() ? missingText(t.missing, missingLanguages()) : t.error;
    if (!m_setupError.isEmpty())
        return;
    m_api = t.create();
    // The null data path leaves finding the language data to the engine. Any failure here is
    // reported as missing data for every configured language.
    if (t.init(m_api, nullptr, languages().toUtf8().constData(), OemLstmOnly) != 0) {
        m_setupError = missingText(false, languages().split(u'+'));
        return;
    }
    t.pageSegMode(m_api, PsmAuto);
    // The only place m_ready turns true; every earlier exit leaves m_setupError non-empty for
    // recognize to return.
    m_ready = true;
}

PageRecognizer::~PageRecognizer()
{
    // Once created, the handle is ended and deleted whether or not Init2 succeeded.
    if (m_api) {
        const TesseractLibrary &t = TesseractLibrary::get();
        t.end(m_api);
        t.destroy(m_api);
    }
}

QString PageRecognizer::engineVersion() const
{
    const TesseractLibrary &t = TesseractLibrary::get();
    // version is null when the library is missing, and is then shown as '?'.
    return QStringLiteral("tesseract %1 %2").arg(QString::fromLatin1(t.version ? t.version() : "?"), languages());
}

PageRecognizer::Result PageRecognizer::recognize(const QByteArray &pictureBytes, int timeLimitMs,
                                                 const std::atomic<bool> *cancel)
{
    QString failure;
    const QImage image = decodeForRecognition(pictureBytes, &failure);
    if (image.isNull())
        return {false, {}, failure};
    // A decoding failure is returned with its reason and never reaches the engine.
    return recognize(image, timeLimitMs, cancel);
}

PageRecognizer::Result PageRecognizer::recognize(const QImage &picture, int timeLimitMs, const std::atomic<bool> *cancel)
{
    if (!m_ready)
        return {false, {}, m_setupError};
    // A picture already in grey is used as it is. Anything under 8 pixels on a side is refused
    // before the engine is touched.
    const QImage grey = picture.format() == QImage::Format_Grayscale8 ? picture : picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() < 8 || grey.height() < 8)
        return {false, {}, QStringLiteral("изображение слишком мало")};
    const TesseractLibrary &t = TesseractLibrary::get();
    // The bits belong to grey, which outlives the engine's work on the page within this call. Each
    // row is passed with its own byte stride.
    t.setImage(m_api, grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Scans carry no trustworthy resolution; 300 dpi is the usual office scan.
    t.resolution(m_api, 300);
    // A fresh monitor for each page carries timeLimitMs as its deadline, plus the cancel callback
    // only when a flag is given. It is deleted straight after recognize.
    void *monitor = t.monitorCreate();
    t.deadline(monitor, timeLimitMs);
    if (cancel) {
        t.monitorCancel(monitor, &cancelRequested);
        // The const_cast only fits the void* parameter; cancelRequested only loads the flag.
        t.monitorThis(monitor, const_cast<std::atomic<bool> *>(cancel));
    }
    QElapsedTimer clock;
    clock.start();
    const int rc = t.recognize(m_api, monitor);
    t.monitorDelete(monitor);
    auto failed = [&](const QString &why) {
        t.clear(m_api);
        return Result{false, {}, why};
    };
    // Cancel and the deadline are checked ahead of rc, so a run they stopped is reported as such
    // whatever rc says, and its partial text is dropped.
    if (cancel && cancel->load())
        return failed(QStringLiteral("распознавание прервано"));
    // Elapsed time at or over the limit counts as a timeout. Integer division shows 2500 ms as 2
    // s.
    if (clock.elapsed() >= timeLimitMs)
        return failed(QStringLiteral("распознавание не уложилось в %1 с").arg(timeLimitMs / 1000));
    if (rc != 0)
        return failed(QStringLiteral("ошибка распознавания"));
    // The engine's buffer is freed with deleteText once copied; a null text gives an empty result.
    char *text = t.text(m_api);
    const QString result = QString::fromUtf8(text ? text : "");
    if (text)
        t.deleteText(text);
    // Every exit after setImage clears the engine, so the next page starts without this one's
    // image or results.
    t.clear(m_api);
    return {true, result, {}};
}
