/*
 * Reads a JPEG's marker segments from the start-of-image up to the first frame header. On the way
 * it records the APP1 EXIF orientation and the APP14 Adobe flag. From the frame it takes
 * precision, size, component count and coding kind, then counts start-of-scan markers after it up
 * to the end-of-image marker. Small helpers read big- or little-endian integers.
 */
#include "JpegMarkers.h"

#include <cstring>

namespace {

quint16 be16(const uchar *p)
{
    // JPEG segment lengths and frame fields are big-endian.
    return quint16((p[0] << 8) | p[1]);
}

quint16 read16(const uchar *p, bool little)
{
    // TIFF data inside EXIF may use either byte order, chosen by its header.
    return little ? quint16(p[0] | (p[1] << 8)) : be16(p);
}

quint32 read32(const uchar *p, bool little)
{
    return little ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                  : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// Entropy-coded data escapes every 0xFF, so FF DA after the frame is always a scan;
// FF D9 ends the picture (whatever follows it is not part of it).
int countScans(const QByteArray &bytes, qsizetype from, bool *ended)
{
    int scans = 0;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    // The memchr length stops one byte short of the end, so a found 0xFF always has a following
    // byte to read as the marker.
    for (qsizetype at = from; at + 1 < size;) {
        const void *found = memchr(data + at, 0xFF, size_t(size - at - 1));
        if (!found)
            break;
        at = static_cast<const char *>(found) - data;
        const auto marker = uchar(data[at + 1]);
        if (marker == 0xDA)
            ++scans;
        else if (marker == 0xD9) {
            *ended = true;
            break;
        }
        // Advances by one, not two: in FF FF DA the second FF starts the scan marker and must be
        // checked again.
        at += 1;
    }
    return scans;
}

} // namespace

int exifOrientation(const char *tiffData, qsizetype length)
{
    const auto *tiff = reinterpret_cast<const uchar *>(tiffData);
    // Eight bytes hold the byte-order mark, the magic number and the first IFD offset.
    if (length < 8)
        return 1;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    const quint32 ifd = read32(tiff + 4, little);
    // With length at least 8 this cannot underflow; it ensures the two-byte entry count lies
    // inside the data.
    if (ifd > quint64(length) - 2)
        return 1;
    const int entries = read16(tiff + ifd, little);
    // Each IFD entry is 12 bytes: tag, type, count and a four-byte value field, whose first two
    // bytes hold a SHORT value such as the orientation. Only the first IFD is searched.
    for (int i = 0; i < entries; ++i) {
        const quint64 at = quint64(ifd) + 2 + quint64(i) * 12;
        // Stops at the first entry that would cross the end rather than reading past it.
        if (at + 12 > quint64(length))
            break;
        const uchar *entry = tiff + at;
        if (read16(entry, little) == 0x0112) {
            const int value = read16(entry + 8, little);
            // Values outside 1..8 count as upright.
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

JpegMarkers readJpegMarkers(const QByteArray &bytes)
{
    JpegMarkers info;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    // Anything not starting with FF D8 is left with isJpeg false.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return info;
    info.isJpeg = true;
    qsizetype pos = 2;
    // Four bytes are needed to read a marker and its length.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) {
            ++pos;   // tolerate stray bytes between segments
            continue;
        }
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;   // fill byte
            continue;
        }
        // SOI, RST0..RST7 and TEM stand alone with no length field.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            break;   // end of image or start of scan before any frame
        // The length counts its own two bytes but not the marker's.
        const int length = be16(data + pos + 2);
        if (length < 2 || pos + 2 + length > size)
            break;
        const uchar *payload = data + pos + 4;
        const int payloadLength = length - 2;
        // C4, C8 and CC share the range but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (payloadLength >= 6) {
                info.hasFrame = true;
                info.precision = payload[0];
                // The payload holds precision, then height, then width, then the component count,
                // so width comes from offset 3.
                info.size = QSize(be16(payload + 3), be16(payload + 1));
                info.components = payload[5];
                // The low nibble gives the process: 2, 6, 10 and 14 are progressive; 3, 7, 11 and
                // 15 lossless; markers from C9 up use arithmetic coding.
                const int kind = marker & 0x0F;
                info.progressive = kind == 2 || kind == 6 || kind == 10 || kind == 14;
                info.lossless = kind == 3 || kind == 7 || kind == 11 || kind == 15;
                info.arithmetic = marker >= 0xC9;
                // Counting starts after the whole frame segment.
                info.scans = countScans(bytes, pos + 2 + length, &info.ended);
            }
            // Stops at the first frame even when it is too short to read, leaving hasFrame false.
            break;
        }
        if (marker == 0xE1 && payloadLength > 6 && memcmp(payload, "Exif\0\0", 6) == 0)
            info.orientation = exifOrientation(reinterpret_cast<const char *>(payload + 6), payloadLength - 6);
        if (marker == 0xEE && payloadLength >= 5 && memcmp(payload, "Adobe", 5) == 0)
            info.adobe = true;
        // Skips the marker and the whole segment to the next marker.
        pos += 2 + length;
    }
    return info;
}
