// The scanner through SANE, in the scanner helper only: a back end that hangs
// or crashes takes the helper with it, never the program.
#include "SaneScanner.h"

#include "scanner/IntakeError.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QThread>

#include <atomic>
#include <cstring>

namespace {

// Origin of every IntakeError raised here; the protocol's error reply carries only the reason.
const QString kScanner = QStringLiteral("сканер");

// Maps the SANE statuses a clerk can act on to a reason. Any other status falls back to SANE's own
// text for it.
QString statusText(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_JAMMED:
        return QStringLiteral("в податчике замялась бумага.");
    case SANE_STATUS_NO_DOCS:
        return QStringLiteral("в податчике нет бумаги.");
    case SANE_STATUS_COVER_OPEN:
        return QStringLiteral("открыта крышка сканера.");
    case SANE_STATUS_DEVICE_BUSY:
        return QStringLiteral("сканер занят другой программой.");
    case SANE_STATUS_IO_ERROR:
        return QStringLiteral("сканер не отвечает; проверьте, что он подключён и включён.");
    case SANE_STATUS_NO_MEM:
        return QStringLiteral("не хватает памяти.");
    case SANE_STATUS_ACCESS_DENIED:
        return QStringLiteral("нет доступа к сканеру.");
    case SANE_STATUS_INVAL:
        return QStringLiteral("сканер не принял настройки.");
    case SANE_STATUS_CANCELLED:
        return QStringLiteral("сканирование остановлено.");
    case SANE_STATUS_UNSUPPORTED:
        return QStringLiteral("сканер этого не умеет.");
    default:
        return QStringLiteral("ошибка сканера: %1").arg(QString::fromLocal8Bit(sane_strstatus(status)));
    }
}

// Each SANE failure that is not handled on the spot ends here as an IntakeError.
[[noreturn]] void fail(SANE_Status status)
{
    throw IntakeError(kScanner, statusText(status));
}

// sane_init once per process, sane_exit at its end.
class SaneLibrary {
public:
    // The version SANE reports is not used. Only the status is kept, so a failed start is reported
    // at each later use, not here.
    SaneLibrary()
    {
        SANE_Int version = 0;
        m_status = sane_init(&version, nullptr);
    }
    ~SaneLibrary()
    {
        // sane_exit runs only after an sane_init that succeeded.
        if (m_status == SANE_STATUS_GOOD)
            sane_exit();
    }
    // Called before any SANE call. A failed sane_init stays failed for the life of the process, so
    // every later request throws.
    void require() const
    {
        if (m_status != SANE_STATUS_GOOD)
            throw IntakeError(kScanner, QStringLiteral("служба сканирования SANE не запускается."));
    }

private:
    SANE_Status m_status;
};

// The function-local static is built on the first call, once even if threads race, and destroyed
// when the process exits normally.
void requireSane()
{
    static SaneLibrary library;
    library.require();
}

// Case-insensitive substring test, so "Color" or "ADF Front" match the words "color" or "adf".
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// open sets up a handle, and scanPage then reads pages until it returns nothing; close or the
// destructor releases the handle. cancel only sets a flag, which the thread in scanPage acts on.
class SaneScanner : public Scanner {
public:
    explicit SaneScanner(std::function<void()> reading) : m_reading(std::move(reading)) {}
    ~SaneScanner() override { close(); }

    QVector<ScannerDevice> devices() override
    {
        requireSane();
        const SANE_Device **list = nullptr;
        // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE, so
        // its strings are copied at once.
        const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
        if (status != SANE_STATUS_GOOD)
            fail(status);
        QVector<ScannerDevice> found;
        for (int i = 0; list && list[i]; ++i) {
            const QString name = QString::fromLocal8Bit(list[i]->name);
            found.append({name, scannerLabel(QString::fromLocal8Bit(list[i]->vendor),
                                             QString::fromLocal8Bit(list[i]->model), name)});
        }
        return found;
    }

    void open(const ScanSettings &settings) override
    {
        requireSane();
        // A second open releases the earlier handle first. The page count and the cancel flag
        // start over for the new run.
        close();
        m_cancelled = false;
        m_pages = 0;
        m_feeder = settings.feeder;
        SANE_Handle handle = nullptr;
        const SANE_Status status = sane_open(settings.device.toLocal8Bit().constData(), &handle);
        if (status != SANE_STATUS_GOOD)
            throw IntakeError(kScanner, QStringLiteral("сканер «%1» не открывается: %2").arg(settings.device, statusText(status)));
        m_handle = handle;

        setNumber(SANE_NAME_SCAN_RESOLUTION, settings.dpi);
        // Back ends name their modes differently, so the first listed mode that contains any of
        // these words is chosen. A device without a mode option keeps its own.
        setChoice(SANE_NAME_SCAN_MODE, settings.colour ? std::initializer_list<const char *>{"color", "colour"}
                                                       : std::initializer_list<const char *>{"gray", "grey"});
        // Wished for, not required, because toImage also reads 16-bit and 1-bit data.
        setNumber(SANE_NAME_BIT_DEPTH, 8, false);
        if (settings.feeder) {
            // A feeder run fails when no source entry matches. A flatbed run quietly keeps the
            // device's source when none matches "flatbed".
            if (!setChoice(SANE_NAME_SCAN_SOURCE, {"adf", "feeder", "automatic"}))
                throw IntakeError(kScanner, QStringLiteral("у сканера нет автоподатчика."));
        } else {
            setChoice(SANE_NAME_SCAN_SOURCE, {"flatbed"});
        }
        // Applied after the settings above, so an extra option of the same name wins. An unknown
        // name throws.
        for (const auto &[name, value] : settings.extraOptions)
            setByText(name, value);
    }

    std::optional<QImage> scanPage() override
    {
        if (!m_handle)
            throw IntakeError(kScanner, QStringLiteral("сканер не открыт."));
        // A flatbed run gives one page: the second call returns nothing without touching the
        // device.
        if (!m_feeder && m_pages > 0)
            return std::nullopt;
        if (m_cancelled)
            fail(SANE_STATUS_CANCELLED);
        SANE_Status status = sane_start(m_handle);
        // An empty feeder after at least one page ends the run. On the first page it is an error
        // instead ("no paper").
        if (status == SANE_STATUS_NO_DOCS && m_feeder && m_pages > 0)
            return std::nullopt;
        if (status != SANE_STATUS_GOOD) {
            endScan();
            fail(status);
        }
        SANE_Parameters p;
        status = sane_get_parameters(m_handle, &p);
        if (status != SANE_STATUS_GOOD) {
            endScan();
            fail(status);
        }
        // Only single-frame grey or RGB data is read. Three-pass scanners, which send one frame
        // per colour, are refused.
        if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || !p.last_frame) {
            endScan();
            throw IntakeError(kScanner, QStringLiteral("сканер отдаёт изображение в виде, который программа не понимает."));
        }
        QByteArray data;
        // lines is -1 when the back end does not know the page length; the buffer then just grows.
        if (p.lines > 0)
            data.reserve(qsizetype(p.lines) * p.bytes_per_line);
        // Data is read in 64 KiB blocks, and m_reading is called after each one.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        while (true) {
            // A cancel is acted on here, by the thread that reads: a reader thread
            // of the back end stopped from elsewhere while it allocates could
            // leave the C library's memory lock held.
            if (m_cancelled) {
                endScan();
                fail(SANE_STATUS_CANCELLED);
            }
            SANE_Int length = 0;
            status = sane_read(m_handle, reinterpret_cast<SANE_Byte *>(buffer.data()), SANE_Int(buffer.size()), &length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD) {
                // A failed read while a cancel is pending is reported as a stop, and endScan is
                // not called here.
                const bool cancelled = m_cancelled;
                if (!cancelled)
                    endScan();
                fail(cancelled ? SANE_STATUS_CANCELLED : status);
            }
            // A block may be empty (length 0); appending it changes nothing, but m_reading still
            // fires.
            data.append(buffer.constData(), length);
            if (m_reading)
                m_reading();
        }
        // In a feeder run the scan is left open after a page, so the next sane_start takes the
        // next sheet.
        if (!m_feeder)
            endScan();
        ++m_pages;
        return toImage(p, data);
    }

    // Ends the scan after its last byte or a failure. Back ends built on
    // threads stop their reader thread with pthread_cancel in sane_cancel;
    // hit while that thread is still in the C library (allocating, or ending),
    // it can leave a memory lock held and hang the program later. A moment's
    // wait lets the reader finish or block on its pipe first.
    void endScan()
    {
        QThread::msleep(250);
        sane_cancel(m_handle);
    }

    void cancel() override
    {
        // The reading thread ends the scan at its next block (see scanPage).
        m_cancelled = true;
    }

    // sane_cancel comes before sane_close, so a scan left open by a feeder run is ended first.
    void close() override
    {
        if (!m_handle)
            return;
        sane_cancel(m_handle);
        sane_close(m_handle);
        m_handle = nullptr;
    }

private:
    // Starts at 1 because SANE's option 0 is the option count. Only an option that is both
    // settable and active is returned. A null descriptor means the list is over, and the result is
    // -1.
    int findOption(const char *name, const SANE_Option_Descriptor **descriptor) const
    {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *d = sane_get_option_descriptor(m_handle, i);
            if (!d)
                return -1;
            if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_SETTABLE(d->cap) && SANE_OPTION_IS_ACTIVE(d->cap)) {
                *descriptor = d;
                return i;
            }
        }
    }

    // The info out-parameter is not wanted. Any status other than GOOD throws, naming the option.
    void control(int option, void *value, const char *name)
    {
        const SANE_Status status = sane_control_option(m_handle, option, SANE_ACTION_SET_VALUE, value, nullptr);
        if (status != SANE_STATUS_GOOD)
            throw IntakeError(kScanner, QStringLiteral("сканер не принял настройку «%1»: %2")
                                            .arg(QString::fromLatin1(name), statusText(status)));
    }

    // Sets a number option; one that is only wished for (required false) is
    // left at the device's own value when the device does not take it.
    bool setNumber(const char *name, int value, bool required = true)
    {
        const SANE_Option_Descriptor *d = nullptr;
        const int option = findOption(name, &d);
        if (option < 0 || (d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_INT))
            return false;
        // SANE_FIX turns 200 into the fixed-point word 200 × 65536 for SANE_TYPE_FIXED options;
        // int options take the value as it is.
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(double(value)) : value;
        if (!required) {
            // The device's refusal is reported only through the return value.
            return sane_control_option(m_handle, option, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
        }
        control(option, &word, name);
        return true;
    }

    // Takes the first entry of the option's own string list that contains any of the words. It
    // returns false when the option is missing, not a string list, or has no matching entry.
    bool setChoice(const char *name, std::initializer_list<const char *> words)
    {
        const SANE_Option_Descriptor *d = nullptr;
        const int option = findOption(name, &d);
        if (option < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            return false;
        for (const SANE_String_Const *v = d->constraint.string_list; *v; ++v) {
            if (containsAny(QString::fromLocal8Bit(*v), words)) {
                QByteArray value(*v);
                // SANE writes string values into a buffer of the option's declared size, so the
                // copy is padded up to it, keeping the terminating zero.
                value.resize(qMax<qsizetype>(d->size, value.size() + 1));
                control(option, value.data(), name);
                return true;
            }
        }
        return false;
    }

    // Accepts settings written as text. An option name the device lacks throws, and options of
    // other types (buttons, groups) are skipped without a word.
    void setByText(const QByteArray &name, const QByteArray &text)
    {
        const SANE_Option_Descriptor *d = nullptr;
        const int option = findOption(name.constData(), &d);
        if (option < 0)
            throw IntakeError(kScanner, QStringLiteral("у сканера нет настройки «%1».").arg(QString::fromLatin1(name)));
        if (d->type == SANE_TYPE_STRING) {
            QByteArray value = text;
            value.resize(qMax<qsizetype>(d->size, value.size() + 1));
            control(option, value.data(), name.constData());
        } else if (d->type == SANE_TYPE_BOOL) {
            // Only "yes", "1" and "true" count as true; any other text sets false.
            SANE_Bool value = (text == "yes" || text == "1" || text == "true") ? SANE_TRUE : SANE_FALSE;
            control(option, &value, name.constData());
        } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
            // Text that is not a number parses as 0.
            SANE_Word value = d->type == SANE_TYPE_FIXED ? SANE_FIX(text.toDouble()) : text.toInt();
            control(option, &value, name.constData());
        }
    }

    // Copies the data row by row, because bytes_per_line may include bytes beyond the pixels.
    static QImage toImage(const SANE_Parameters &p, const QByteArray &data)
    {
        const int width = p.pixels_per_line;
        const int bpl = p.bytes_per_line;
        // Rows come from the data actually read: at bpl 2480, 7,000,000 bytes give 2822 rows, and
        // the partial last row is dropped. A known p.lines only caps this count.
        const int lines = p.lines > 0 ? qMin<qsizetype>(p.lines, data.size() / qMax(1, bpl)) : int(data.size() / qMax(1, bpl));
        const bool rgb = p.format == SANE_FRAME_RGB;
        if (width <= 0 || lines <= 0)
            throw IntakeError(kScanner, QStringLiteral("сканер вернул пустое изображение."));
        QImage image(width, lines, rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        const int samples = rgb ? 3 : 1;
        for (int y = 0; y < lines; ++y) {
            const auto *in = reinterpret_cast<const uchar *>(data.constData()) + qsizetype(y) * bpl;
            uchar *out = image.scanLine(y);
            for (int x = 0; x < width * samples; ++x) {
                if (p.depth == 8) {
                    out[x] = in[x];
                } else if (p.depth == 16) {
                    quint16 sample;
                    std::memcpy(&sample, in + 2 * x, 2);
                    // Keeps the high byte of each host-order 16-bit sample, so 0xABCD becomes
                    // 0xAB.
                    out[x] = uchar(sample >> 8);
                } else {   // 1 bit: a set bit is black
                    // Pixel 10 lies in byte 1 under mask 0x20 (0x80 >> 2).
                    out[x] = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
                }
            }
        }
        return image;
    }

    // Called after every block read, on the thread in scanPage.
    std::function<void()> m_reading;
    SANE_Handle m_handle = nullptr;
    // Atomic because cancel() sets it from another thread while scanPage reads it.
    std::atomic<bool> m_cancelled{false};
    bool m_feeder = false;
    // Pages delivered since open; flatbed and empty-feeder decisions use it.
    int m_pages = 0;
};

} // namespace

std::unique_ptr<Scanner> makeSaneScanner(std::function<void()> reading)
{
    return std::make_unique<SaneScanner>(std::move(reading));
}

// Vendor "" and model "X1" for "test:0" give "X1 (test:0)". Both empty simplify to nothing, and
// the label is then just the name.
QString scannerLabel(const QString &vendor, const QString &model, const QString &name)
{
    const QString shown = QStringLiteral("%1 %2").arg(vendor, model).simplified();
    return shown.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(shown, name);
}
