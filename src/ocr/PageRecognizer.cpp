#include "PageRecognizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

namespace {

// A 300-dpi A4 scan is 2480x3508; larger scans are read down to that, which
// is what the engine is trained for and bounds the memory a page takes.
constexpr int MaxRecognitionSide = 3600;
constexpr qint64 MaxPixels = 40'000'000;

} // namespace

QImage decodeForRecognition(const QByteArray &bytes, QString *failure)
{
    auto fail = [&](const QString &why) {
        if (failure)
            *failure = why;
        return QImage();
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("пустой файл страницы"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid())
        return fail(QStringLiteral("не изображение: ") + reader.errorString());
    if (qint64(full.width()) * full.height() > 30 * MaxPixels)
        return fail(QStringLiteral("размер изображения %1×%2 слишком велик").arg(full.width()).arg(full.height()));
    QSize target = full;
    if (std::max(full.width(), full.height()) > MaxRecognitionSide)
        target = full.scaled(MaxRecognitionSide, MaxRecognitionSide, Qt::KeepAspectRatio);
    if (target != full)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("не удалось прочитать изображение: ") + reader.errorString());
    return image.convertToFormat(QImage::Format_Grayscale8);
}

namespace {

QString languageDataMessage()
{
    return QStringLiteral("Нет данных для распознавания текста (%1): установите пакеты "
                          "tesseract-ocr-rus и tesseract-ocr-eng.")
        .arg(PageRecognizer::languages());
}

// The engine may run its own OpenMP threads per page; pages are spread over
// threads by the caller instead, so each engine keeps to its own thread.
void oneThreadPerEngine()
{
#if defined(Q_OS_LINUX)
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
#endif
}

bool cancelRequested(void *flag, int)
{
    return static_cast<const std::atomic<bool> *>(flag)->load();
}

} // namespace

QString PageRecognizer::missingLanguageData()
{
    QStringList folders;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        folders << prefix << prefix + QStringLiteral("/tessdata");
    else
        folders << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
                << QStringLiteral("/usr/share/tessdata") << QStringLiteral("/usr/local/share/tessdata")
                << QCoreApplication::applicationDirPath() + QStringLiteral("/tessdata");
    for (const QString &language : languages().split(u'+')) {
        const bool found = std::any_of(folders.begin(), folders.end(), [&](const QString &folder) {
            return QFileInfo::exists(folder + u'/' + language + QStringLiteral(".traineddata"));
        });
        if (!found)
            return languageDataMessage();
    }
    return {};
}

PageRecognizer::PageRecognizer() : m_api(std::make_unique<tesseract::TessBaseAPI>())
{
    // Language data missing is one message for the whole run, not one per page.
    if (!missingLanguageData().isEmpty()
        || m_api->Init(nullptr, languages().toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        m_setupError = languageDataMessage();
        return;
    }
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    oneThreadPerEngine();
    m_ready = true;
}

PageRecognizer::~PageRecognizer()
{
    if (m_api)
        m_api->End();
}

QString PageRecognizer::engineVersion() const
{
    return QStringLiteral("tesseract %1 %2").arg(QString::fromLatin1(tesseract::TessBaseAPI::Version()), languages());
}

PageRecognizer::Result PageRecognizer::recognize(const QByteArray &pictureBytes, int timeLimitMs,
                                                 const std::atomic<bool> *cancel)
{
    QString failure;
    const QImage image = decodeForRecognition(pictureBytes, &failure);
    if (image.isNull())
        return {false, {}, failure};
    return recognize(image, timeLimitMs, cancel);
}

PageRecognizer::Result PageRecognizer::recognize(const QImage &picture, int timeLimitMs, const std::atomic<bool> *cancel)
{
    if (!m_ready)
        return {false, {}, m_setupError};
    const QImage grey = picture.format() == QImage::Format_Grayscale8 ? picture : picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() < 8 || grey.height() < 8)
        return {false, {}, QStringLiteral("изображение слишком мало")};
    m_api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Scans carry no trustworthy resolution; 300 dpi is the usual office scan.
    m_api->SetSourceResolution(300);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(timeLimitMs);
    if (cancel) {
        monitor.cancel = &cancelRequested;
        monitor.cancel_this = const_cast<std::atomic<bool> *>(cancel);
    }
    const int rc = m_api->Recognize(&monitor);
    if (cancel && cancel->load()) {
        m_api->Clear();
        return {false, {}, QStringLiteral("распознавание прервано")};
    }
    if (monitor.deadline_exceeded()) {
        m_api->Clear();
        return {false, {}, QStringLiteral("распознавание не уложилось в %1 с").arg(timeLimitMs / 1000)};
    }
    if (rc != 0) {
        m_api->Clear();
        return {false, {}, QStringLiteral("ошибка распознавания")};
    }
    std::unique_ptr<char[]> text(m_api->GetUTF8Text());
    m_api->Clear();
    return {true, QString::fromUtf8(text ? text.get() : ""), {}};
}
