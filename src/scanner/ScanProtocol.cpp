/*
 * Encodes the messages the program and the scanner helper exchange. Settings and device entries
 * get QDataStream operators, and a page is packed as bare pixel rows. Writer puts a verb and its
 * fields in a payload and prefixes the payload's length. FrameReader cuts whole payloads back out
 * of arriving bytes, and Message reads the verb and then each field in the order it was written.
 * Both ends pin the same stream version, so every field encodes the same way in both processes.
 */
#include "ScanProtocol.h"

#include <QIODevice>
#include <QtEndian>
#include <cstring>

// dpi goes out as a fixed 32-bit integer, and operator>> reads it back the same way, so both sides
// agree on the field's width whatever int is.
QDataStream &operator<<(QDataStream &out, const ScanSettings &settings)
{
    return out << settings.device << qint32(settings.dpi) << settings.colour << settings.feeder << settings.extraOptions;
}

QDataStream &operator>>(QDataStream &in, ScanSettings &settings)
{
    // A stream that ran short leaves dpi at 0 and sets the stream's status; the open handler
    // checks that status before using the settings.
    qint32 dpi = 0;
    in >> settings.device >> dpi >> settings.colour >> settings.feeder >> settings.extraOptions;
    settings.dpi = dpi;
    return in;
}

QDataStream &operator<<(QDataStream &out, const ScannerDevice &device)
{
    return out << device.name << device.label;
}

QDataStream &operator>>(QDataStream &in, ScannerDevice &device)
{
    return in >> device.name >> device.label;
}

namespace ScanProtocol {

namespace {

// Both Writer and Message use this version, so a newer Qt on one side does not change the
// encoding.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;
// The values travel in the page header; any other value makes readPage refuse the page.
enum PixelKind : qint32 { Grey = 1, Rgb = 2 };
// Upper bound on a page side in pixels, checked by readPage before it allocates an image.
constexpr qint32 MaxSide = 100000;

} // namespace

// m_payload is declared before m_out, so the buffer exists when the stream is opened on it. The
// verb is always the payload's first field.
Writer::Writer(const QByteArray &verb) : m_out(&m_payload, QIODevice::WriteOnly)
{
    m_out.setVersion(StreamVersion);
    m_out << verb;
}

// A 300-byte payload gets the prefix 00 00 01 2C, then the payload itself.
QByteArray Writer::frame() const
{
    QByteArray framed(4, Qt::Uninitialized);
    qToBigEndian(quint32(m_payload.size()), framed.data());
    return framed + m_payload;
}

// m_payload is declared before m_in, so the stream reads this object's copy of the bytes. If the
// verb cannot be read, the stream status is set and ok() reports it.
Message::Message(const QByteArray &payload) : m_payload(payload), m_in(m_payload)
{
    m_in.setVersion(StreamVersion);
    m_in >> m_verb;
}

// Bytes are kept until next() finds a whole frame in them, so a frame may arrive split across any
// number of reads.
void FrameReader::append(const char *data, qsizetype size)
{
    m_buffer.append(data, size);
}

// Returns at most one payload per call, so callers loop until it gives nothing. Once broken, it
// never returns a frame again.
std::optional<QByteArray> FrameReader::next()
{
    if (m_broken || m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Anything over MaxFrame (536,870,912 bytes) marks the stream broken rather than waiting for
    // bytes that are not a frame.
    if (length > MaxFrame) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() < 4 + qsizetype(length)) {
        // Reserving the announced size once stops a large page from reallocating the buffer on
        // every 4 KiB read.
        m_buffer.reserve(4 + qsizetype(length));
        return std::nullopt;
    }
    QByteArray payload = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + qsizetype(length));
    return payload;
}

// QImage rows are padded to 4 bytes, so rows are copied one by one. An RGB page 1001 pixels wide
// has 3004-byte scan lines but 3003-byte packed rows.
void writePage(Writer &message, const QImage &page)
{
    const bool grey = page.format() == QImage::Format_Grayscale8;
    // Every format other than Grayscale8, including colour and 1-bit images, is sent as RGB888.
    const QImage pixels = grey ? page : page.convertToFormat(QImage::Format_RGB888);
    const qsizetype row = qsizetype(pixels.width()) * (grey ? 1 : 3);
    QByteArray packed(row * pixels.height(), Qt::Uninitialized);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(packed.data() + y * row, pixels.constScanLine(y), size_t(row));
    message << qint32(pixels.width()) << qint32(pixels.height()) << qint32(grey ? Grey : Rgb) << packed;
}

std::optional<QImage> readPage(Message &message)
{
    const auto width = message.read<qint32>();
    const auto height = message.read<qint32>();
    const auto kind = message.read<qint32>();
    const auto packed = message.read<QByteArray>();
    // All four fields are read before the check; a short or corrupt message fails through ok() or
    // the bounds.
    if (!message.ok() || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide || (kind != Grey && kind != Rgb))
        return std::nullopt;
    const qsizetype row = qsizetype(width) * (kind == Grey ? 1 : 3);
    // The byte count must equal rows times height exactly, which keeps the row copies below inside
    // packed.
    if (packed.size() != row * height)
        return std::nullopt;
    QImage page(width, height, kind == Grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // A null image here means the allocation failed.
    if (page.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        std::memcpy(page.scanLine(y), packed.constData() + y * row, size_t(row));
    return page;
}

} // namespace ScanProtocol
