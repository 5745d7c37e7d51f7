/*
 * Reads the version text carried inside an executable, from a file or from bytes in memory, and
 * derives the program's base name from its path. On Windows the version comes from the file's
 * version resource through the system version API, so bytes are first written to a temporary file.
 * Elsewhere the file is parsed as ELF: the section table is walked for note sections, and the
 * first note of type 1 owned by FileVersion gives the text. Each ELF read is checked against the
 * file's size, and a malformed or missing part yields an empty string.
 */
#include "FileVersion.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <optional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif
#endif

// Takes the text after the last backslash, then drops the last extension. Example:
// C:\Apps\Tool.exe gives Tool and Tool.x86_64 gives Tool; a name whose only dot leads, such as
// .hidden, is kept whole. Only backslashes split, which suits the native Windows path and the bare
// file name given elsewhere.
QString GetExeBaseName(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty())
        return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : QString();
    return stem.isEmpty() ? name : stem;
}

// On Windows the native full path; elsewhere only the file name, so GetExeBaseName never meets a
// forward slash.
QString runningExePathForNaming()
{
    const QString path = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);
#else
    return QFileInfo(path).fileName();
#endif
}

#ifdef Q_OS_WIN

QString GetFileVersionText(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    DWORD handle = 0;
    // A size of 0 means the file has no version resource.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return {};

    LPVOID table = nullptr;
    UINT tableBytes = 0;
    // The translation table is a list of 4-byte pairs of language and code-page words, each naming
    // one StringFileInfo block; the pair 0x0409, 0x04B0 gives the block 040904B0. The first block
    // holding a FileVersion string wins.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &table, &tableBytes) || !table)
        return {};
    const auto *pairs = static_cast<const WORD *>(table);
    for (UINT i = 0; i < tableBytes / 4; ++i) {
        const QString subBlock = QStringLiteral("StringFileInfo\\%1\\FileVersion")
                                     .arg(QString::asprintf("%04X%04X", unsigned(pairs[2 * i]), unsigned(pairs[2 * i + 1])));
        const std::wstring query = subBlock.toStdWString();
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), query.c_str(), &value, &length) && value) {
            const auto *text = static_cast<const wchar_t *>(value);
            // length counts characters; the text stops at the first zero within it, so a trailing
            // terminator is not kept.
            UINT n = 0;
            while (n < length && text[n] != 0)
                ++n;
            return QString::fromWCharArray(text, int(n));
        }
    }
    return {};
}

QString fileVersionOfBytes(const QByteArray &bytes)
{
    // The version functions read files only.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size())
        return {};
    // Closed before reading so the written bytes reach the file; the temporary file is removed
    // when it goes out of scope.
    file.close();
    return GetFileVersionText(file.fileName());
}

#else

namespace {

// The ELF section type for notes.
constexpr quint32 SHT_NOTE_TYPE = 7;
// Sections larger than this are not version notes; never allocate for them.
constexpr quint64 MaxNoteSection = 1 << 20;
// Caps the section count from the header, so the table read holds at most 65536 entries.
constexpr quint64 MaxSections = 1 << 16;

// Reads an ELF file through bounds-checked windows: every offset and size
// comes from the file and is distrusted.
class ElfFile {
public:
    explicit ElfFile(QIODevice &file) : m_file(file), m_size(quint64(file.size())) {}

    // After ruling out an offset past the end, comparing length with size minus offset cannot
    // overflow the way offset plus length could. A short read also fails.
    bool read(quint64 offset, quint64 length, QByteArray &out)
    {
        if (offset > m_size || length > m_size - offset)
            return false;
        if (!m_file.seek(qint64(offset)))
            return false;
        out = m_file.read(qint64(length));
        return quint64(out.size()) == length;
    }

    void setBigEndian(bool big) { m_big = big; }

    // Reads width bytes at at in the file's byte order; the caller must have checked they lie
    // within bytes. Example: bytes 34 12 with width 2 give 0x1234 little-endian and 0x3412
    // big-endian.
    quint64 number(const QByteArray &bytes, quint64 at, int width) const
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const auto byte = quint64(quint8(bytes[qsizetype(at) + (m_big ? i : width - 1 - i)]));
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    QIODevice &m_file;
    quint64 m_size;
    bool m_big = false;
};

// Rounds up to a multiple: 11 with alignment 4 gives 12, and 12 stays 12. Alignment must not be 0;
// the only caller passes 4 or 8.
quint64 alignedUp(quint64 value, quint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The version in one note section's contents, if it holds the note.
std::optional<QString> versionInNotes(const ElfFile &elf, const QByteArray &notes, quint64 alignment)
{
    // The owner name with its terminating zero, 12 bytes, as a note's name size counts it.
    static const QByteArray owner("FileVersion", int(sizeof("FileVersion")));   // with its zero
    const quint64 size = quint64(notes.size());
    quint64 pos = 0;
    // Each note is a 12-byte header of name size, descriptor size and type, then the name and the
    // descriptor, each padded to the alignment. Example with alignment 4: name size 12 and
    // descriptor size 5 at offset 0 put the descriptor at 24 and the next note at 32.
    while (size - pos >= 12) {
        const quint64 nameSize = elf.number(notes, pos, 4);
        const quint64 descSize = elf.number(notes, pos + 4, 4);
        const quint64 type = elf.number(notes, pos + 8, 4);
        pos += 12;
        const quint64 descAt = pos + alignedUp(nameSize, alignment);
        if (descAt > size || descSize > size - descAt)
            return std::nullopt;   // a note that runs past its section: stop walking
        // Type 1 with exactly this owner holds the version; the descriptor is cut at its first
        // zero and read as UTF-8.
        if (type == 1 && nameSize == quint64(owner.size())
            && notes.mid(qsizetype(pos), qsizetype(nameSize)) == owner) {
            QByteArray desc = notes.mid(qsizetype(descAt), qsizetype(descSize));
            const qsizetype zero = desc.indexOf('\0');
            if (zero >= 0)
                desc.truncate(zero);
            return QString::fromUtf8(desc);
        }
        const quint64 next = descAt + alignedUp(descSize, alignment);
        // A next offset that does not move forward or lies past the end stops the walk, which also
        // keeps pos at or below size for the loop test.
        if (next <= pos || next > size)
            return std::nullopt;
        pos = next;
    }
    return std::nullopt;
}

QString readElfVersion(QIODevice &file)
{
    ElfFile elf(file);
    QByteArray ident;
    // Byte 4 of the identification is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte
    // order (1 little-endian, 2 big-endian); any other value is refused.
    if (!elf.read(0, 16, ident) || !ident.startsWith("\x7f" "ELF"))
        return {};
    const char elfClass = ident[4];
    const char data = ident[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
        return {};
    const bool is64 = elfClass == 2;
    elf.setBigEndian(data == 2);

    QByteArray header;
    if (!elf.read(0, is64 ? 64 : 52, header))
        return {};
    // Section table offset, entry size and entry count, at the ELF header's 32- or 64-bit offsets.
    // An entry size below the standard section header size is refused, so every field later read
    // from an entry lies within it.
    const quint64 tableAt = is64 ? elf.number(header, 0x28, 8) : elf.number(header, 0x20, 4);
    const quint64 entrySize = elf.number(header, is64 ? 0x3A : 0x2E, 2);
    quint64 count = elf.number(header, is64 ? 0x3C : 0x30, 2);
    const quint64 minEntry = is64 ? 64 : 40;
    if (tableAt == 0 || entrySize < minEntry)
        return {};
    if (count == 0) {
        // Extended numbering: the real count is the first entry's size field.
        QByteArray first;
        if (!elf.read(tableAt, entrySize, first))
            return {};
        count = is64 ? elf.number(first, 32, 8) : elf.number(first, 20, 4);
    }
    if (count == 0 || count > MaxSections)
        return {};

    QByteArray table;
    // count is at most 65536 and entrySize at most 65535, so their product cannot overflow before
    // read checks it against the file.
    if (!elf.read(tableAt, count * entrySize, table))
        return {};
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = i * entrySize;
        if (elf.number(table, at + 4, 4) != SHT_NOTE_TYPE)
            continue;
        // Section offset, size and alignment from the entry's 32- or 64-bit layout; sections that
        // are empty, over MaxNoteSection or outside the file are skipped without ending the
        // search.
        const quint64 offset = is64 ? elf.number(table, at + 24, 8) : elf.number(table, at + 16, 4);
        const quint64 size = is64 ? elf.number(table, at + 32, 8) : elf.number(table, at + 20, 4);
        const quint64 align = is64 ? elf.number(table, at + 48, 8) : elf.number(table, at + 32, 4);
        if (size == 0 || size > MaxNoteSection)
            continue;
        QByteArray notes;
        if (!elf.read(offset, size, notes))
            continue;
        // Alignment 8 is used only when the section asks for exactly 8; any other value walks in
        // 4-byte steps.
        if (const auto version = versionInNotes(elf, notes, align == 8 ? 8 : 4))
            return *version;
    }
    return {};
}

} // namespace

QString GetFileVersionText(const QString &path)
{
    // Only regular files are read; a missing path or a directory gives an empty string.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readElfVersion(file);
}

QString fileVersionOfBytes(const QByteArray &bytes)
{
    // QBuffer needs a modifiable array, hence the copy of the const input.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return readElfVersion(buffer);
}

#endif
