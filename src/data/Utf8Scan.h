#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Follows bytes through as UTF-8, chunk by chunk, so that a file of any size
// is checked without being held: where the first byte UTF-8 does not allow
// stands (its line and its place in the line), and whether any sequence of two
// or more bytes were whole UTF-8 — a file where they are most is meant as
// UTF-8, and a bad byte in it is damage, not another encoding.
class Utf8Scan {
public:
    void add(QByteArrayView chunk);
    // A sequence cut off by the end is a bad byte too.
    void finish();

    bool valid() const { return m_badOffset < 0; }
    // Whole sequences of two to four bytes, and bytes that start no whole sequence.
    qint64 multiByteSequences() const { return m_multiByte; }
    qint64 badSequences() const { return m_bad; }
    // Bytes that are UTF-8 far more often than not: a UTF-8 text with damage
    // in it. Text in a single-byte encoding holds a whole sequence only by
    // chance ("СЁ" in Windows-1251 is one), among many bytes that are none.
    bool meantAsUtf8() const { return m_multiByte > 0 && m_multiByte * 4 >= m_bad; }
    qint64 badOffset() const { return m_badOffset; }   // from the start; -1 when valid
    int badLine() const { return m_badLine; }          // from 1
    qint64 badColumn() const { return m_badColumn; }   // the byte's place in its line, from 1
    unsigned char badByte() const { return m_badByte; }
    // Where the first bad byte stands, as a message says it: «в строке 3 байт 21 (0xff)».
    QString badPlace() const;

private:
    void markBad(qint64 offset, int line, qint64 column, unsigned char byte);
    void start(unsigned char c);

    qint64 m_offset = 0;       // of the next byte
    int m_line = 1;
    qint64 m_column = 0;       // bytes of the current line so far
    // The sequence being read: bytes still to come, its code so far and the least code it may have.
    int m_follow = 0;
    unsigned m_code = 0;
    unsigned m_min = 0;
    qint64 m_leadOffset = 0;
    qint64 m_leadColumn = 0;
    int m_leadLine = 1;
    unsigned char m_lead = 0;
    qint64 m_multiByte = 0;
    qint64 m_bad = 0;
    qint64 m_badOffset = -1;
    int m_badLine = 0;
    qint64 m_badColumn = 0;
    unsigned char m_badByte = 0;
};
