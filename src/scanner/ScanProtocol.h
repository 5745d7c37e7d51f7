#pragma once

#include "scanner/Scanner.h"

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <optional>

// What the program and the scanner helper (kelvra-scan) say to each other over
// the helper's stdin and stdout. Every message is a frame: its length as four
// bytes, big-endian, then a QDataStream of a verb and the verb's fields.
//
// program -> helper              helper -> program
// hello VERSION                  hello VERSION
// devices                        devices [name, label]...
// open SETTINGS                  done | error REASON
// scan                           reading... then page IMAGE | end | error REASON
// cancel   (at any time; the scan under way ends with error)
// close                          done
// The end of the helper's input ends the helper.
// Settings and devices as the messages carry them.
QDataStream &operator<<(QDataStream &out, const ScanSettings &settings);
QDataStream &operator>>(QDataStream &in, ScanSettings &settings);
QDataStream &operator<<(QDataStream &out, const ScannerDevice &device);
QDataStream &operator>>(QDataStream &in, ScannerDevice &device);

namespace ScanProtocol {

inline constexpr qint32 Version = 1;
// A frame longer than this is nonsense (an A4 page at 300 dpi in colour is 26 MB).
inline constexpr quint32 MaxFrame = 512u << 20;

inline const QByteArray Hello = QByteArrayLiteral("hello");
inline const QByteArray Devices = QByteArrayLiteral("devices");
inline const QByteArray Open = QByteArrayLiteral("open");
inline const QByteArray Scan = QByteArrayLiteral("scan");
inline const QByteArray Cancel = QByteArrayLiteral("cancel");
inline const QByteArray Close = QByteArrayLiteral("close");
inline const QByteArray Done = QByteArrayLiteral("done");
inline const QByteArray Reading = QByteArrayLiteral("reading");
inline const QByteArray Page = QByteArrayLiteral("page");
inline const QByteArray End = QByteArrayLiteral("end");
inline const QByteArray Error = QByteArrayLiteral("error");

// A framed message: the verb and whatever the writer puts after it.
class Writer {
public:
    explicit Writer(const QByteArray &verb);
    template <class T>
    Writer &operator<<(const T &field)
    {
        m_out << field;
        return *this;
    }
    QByteArray frame() const;

private:
    QByteArray m_payload;
    QDataStream m_out;
};

// One received message; fields are read in the order they were written.
class Message {
public:
    explicit Message(const QByteArray &payload);
    const QByteArray &verb() const { return m_verb; }
    template <class T>
    T read()
    {
        T value{};
        m_in >> value;
        return value;
    }
    // False once a read ran past the end or met nonsense.
    bool ok() const { return m_in.status() == QDataStream::Ok; }

private:
    QByteArray m_payload;
    QDataStream m_in;
    QByteArray m_verb;
};

// Cuts frames out of bytes as they arrive.
class FrameReader {
public:
    void append(const char *data, qsizetype size);
    // The next whole frame's payload, if one has arrived.
    std::optional<QByteArray> next();
    // The stream announced a frame too long to be one of ours.
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// A page as lossless pixels: width, height, grey or RGB, rows without padding.
void writePage(Writer &message, const QImage &page);
// The page, or nothing when the fields do not make one.
std::optional<QImage> readPage(Message &message);

} // namespace ScanProtocol
