// The program's FileVersion as an ELF note, read back by GetFileVersionText.
// Compiled into each executable directly, so that the note is never dropped
// as an unreferenced library member. Windows builds carry a VERSIONINFO
// resource instead.
#if defined(__ELF__)

#include <cstdint>

#ifndef KELVRA_VERSION
#error "KELVRA_VERSION must name the program version"
#endif

namespace {

constexpr std::uint32_t padded(std::uint32_t size)
{
    return (size + 3u) & ~3u;
}

struct VersionNote {
    std::uint32_t nameSize;
    std::uint32_t descSize;
    std::uint32_t type;
    char name[padded(sizeof("FileVersion"))];
    char desc[padded(sizeof(KELVRA_VERSION))];
};

// The assembler gives sections named .note* the SHT_NOTE type.
[[gnu::section(".note.kelvra.version"), gnu::used, gnu::aligned(4)]]
const VersionNote versionNote = {
    sizeof("FileVersion"),
    sizeof(KELVRA_VERSION),
    1,
    "FileVersion",
    KELVRA_VERSION,
};

} // namespace

#endif
