/*
 * Checks a byte stream as UTF-8 in pieces. add walks each chunk byte by byte, start reads a lead
 * byte to learn how many continuation bytes must follow, and each continuation byte extends the
 * code point until the sequence can be judged. State carries over between add calls, so a sequence
 * split across two chunks is still read whole. finish must follow the last chunk so that a
 * sequence cut off at the end is counted. Every bad sequence is counted, but only the first one's
 * place is kept.
 */
#include "Utf8Scan.h"

void Utf8Scan::markBad(qint64 offset, int line, qint64 column, unsigned char byte)
{
    ++m_bad;
    // Only the first bad byte's place is kept; later ones just raise the count.
    if (m_badOffset >= 0)
        return;
    m_badOffset = offset;
    m_badLine = line;
    m_badColumn = column;
    m_badByte = byte;
}

void Utf8Scan::start(unsigned char c)
{
    // The position is saved even for ASCII, because a later broken sequence reports its lead
    // byte's place.
    m_leadOffset = m_offset;
    m_leadColumn = m_column;
    m_leadLine = m_line;
    m_lead = c;
    if (c < 0x80)
        return;
    // C0 and C1 are left out because they can only start overlong forms. Stray continuation bytes
    // 80–BF and F5–FF fall through to markBad.
    if (c >= 0xC2 && c <= 0xDF) {
        m_follow = 1, m_min = 0x80, m_code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        m_follow = 2, m_min = 0x800, m_code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        m_follow = 3, m_min = 0x10000, m_code = c & 0x07;
    } else {
        markBad(m_offset, m_line, m_column, c);
    }
}

void Utf8Scan::add(QByteArrayView chunk)
{
    for (const char byte : chunk) {
        const auto c = static_cast<unsigned char>(byte);
        // The column is raised before anything else, so the first byte of a line is column 1.
        ++m_column;
        if (m_follow > 0) {
            if ((c & 0xC0) == 0x80) {
                m_code = (m_code << 6) | (c & 0x3F);
                if (--m_follow == 0) {
                    // E0 80 80 yields 0, below the 0x800 minimum, so it is overlong. ED A0 80
                    // yields 0xD800, a surrogate. F4 90 80 80 yields 0x110000, above 0x10FFFF. All
                    // three are bad.
                    const bool whole = m_code >= m_min && m_code <= 0x10FFFF && !(m_code >= 0xD800 && m_code <= 0xDFFF);
                    if (whole) {
                        ++m_multiByte;
                    } else {
                        markBad(m_leadOffset, m_leadLine, m_leadColumn, m_lead);
                    }
                }
                ++m_offset;
                continue;
            }
            // The sequence broke off: its lead byte is the bad one, and this byte starts afresh.
            markBad(m_leadOffset, m_leadLine, m_leadColumn, m_lead);
            m_follow = 0;
        }
        // A byte that broke a sequence is read again as a possible new lead, so a newline there
        // still ends the line.
        start(c);
        ++m_offset;
        if (c == '\n') {
            // The newline counts as the last byte of its line; the column goes back to 0 so the
            // next byte is column 1.
            ++m_line;
            m_column = 0;
        }
    }
}

void Utf8Scan::finish()
{
    if (m_follow > 0) {
        markBad(m_leadOffset, m_leadLine, m_leadColumn, m_lead);
        m_follow = 0;
    }
}

QString Utf8Scan::badPlace() const
{
    // The byte prints as two lower-case hex digits, zero-padded.
    return QStringLiteral("в строке %1 байт %2 (0x%3)").arg(m_badLine).arg(m_badColumn).arg(m_badByte, 2, 16, QLatin1Char('0'));
}
