#include "base/appversion.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdint>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QString FormatVersion(std::uint32_t ms, std::uint32_t ls)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

#ifndef Q_OS_WIN
// The build writes the version as an ELF note: owner "Zelvora", this type, and the
// two 32-bit words of a Windows file version as its payload.
constexpr char kNoteOwner[] = "Zelvora";
constexpr std::uint32_t kNoteType = 0x5a56;
constexpr std::uint32_t kShtNote = 7;
constexpr qint64 kMaxNoteSection = 1 << 20;

template <class T>
bool ReadAt(const QByteArray& data, qint64 offset, T& out)
{
    if (offset < 0 || offset + qint64(sizeof(T)) > data.size())
        return false;
    std::memcpy(&out, data.constData() + offset, sizeof(T));
    return true;
}

QString FindVersionNote(const QByteArray& notes)
{
    qint64 pos = 0;
    const auto align4 = [](qint64 v) { return (v + 3) & ~qint64(3); };
    while (pos + 12 <= notes.size()) {
        std::uint32_t namesz = 0, descsz = 0, type = 0;
        ReadAt(notes, pos, namesz);
        ReadAt(notes, pos + 4, descsz);
        ReadAt(notes, pos + 8, type);
        const qint64 name = pos + 12;
        const qint64 desc = name + align4(namesz);
        const qint64 next = desc + align4(descsz);
        if (namesz > notes.size() || descsz > notes.size() || next > notes.size())
            return {};
        if (type == kNoteType && namesz == sizeof kNoteOwner && descsz >= 8 &&
            std::memcmp(notes.constData() + name, kNoteOwner, sizeof kNoteOwner) == 0) {
            std::uint32_t ms = 0, ls = 0;
            ReadAt(notes, desc, ms);
            ReadAt(notes, desc + 4, ls);
            return FormatVersion(ms, ls);
        }
        pos = next;
    }
    return {};
}

QString ElfFileVersion(QFile& file)
{
    const QByteArray ident = file.read(64);
    if (ident.size() < 52 ||
        std::memcmp(ident.constData(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        ident[5] != 1)
        return {};
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1)
        return {};

    quint64 shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0;
    if (is64) {
        ReadAt(ident, 0x28, shoff);
        ReadAt(ident, 0x3A, shentsize);
        ReadAt(ident, 0x3C, shnum);
    } else {
        std::uint32_t off32 = 0;
        ReadAt(ident, 0x20, off32);
        shoff = off32;
        ReadAt(ident, 0x2E, shentsize);
        ReadAt(ident, 0x30, shnum);
    }
    if (shoff == 0 || shnum == 0 || shentsize < (is64 ? 64 : 40) || shoff > quint64(file.size()))
        return {};
    if (!file.seek(qint64(shoff)))
        return {};
    const QByteArray table = file.read(qint64(shentsize) * shnum);
    if (table.size() != qint64(shentsize) * shnum)
        return {};

    for (int i = 0; i < shnum; ++i) {
        const qint64 entry = qint64(i) * shentsize;
        std::uint32_t type = 0;
        ReadAt(table, entry + 4, type);
        if (type != kShtNote)
            continue;
        quint64 offset = 0, size = 0;
        if (is64) {
            ReadAt(table, entry + 0x18, offset);
            ReadAt(table, entry + 0x20, size);
        } else {
            std::uint32_t o = 0, s = 0;
            ReadAt(table, entry + 0x10, o);
            ReadAt(table, entry + 0x14, s);
            offset = o;
            size = s;
        }
        if (size == 0 || size > quint64(kMaxNoteSection) || offset + size > quint64(file.size()))
            continue;
        if (!file.seek(qint64(offset)))
            continue;
        const QString version = FindVersionNote(file.read(qint64(size)));
        if (!version.isEmpty())
            return version;
    }
    return {};
}
#endif

} // namespace

QString GetFileVersion(const QString& path)
{
    QString result = QStringLiteral("?");
    try {
#ifdef Q_OS_WIN
        const auto wpath = reinterpret_cast<const wchar_t*>(path.utf16());
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(wpath, &handle);
        if (size == 0)
            return result;
        QByteArray block(int(size), '\0');
        if (!GetFileVersionInfoW(wpath, 0, size, block.data()))
            return result;
        VS_FIXEDFILEINFO* info = nullptr;
        UINT len = 0;
        if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info)
            return result;
        result = FormatVersion(info->dwFileVersionMS, info->dwFileVersionLS);
#else
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QString version = ElfFileVersion(file);
        if (!version.isEmpty())
            result = version;
#endif
    } catch (...) {
    }
    return result;
}

QString GetAppVersion()
{
    return GetFileVersion(QCoreApplication::applicationFilePath());
}
