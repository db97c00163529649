// bench-write-floor ARCHIVE DESTFOLDER
//
// Creates the tree that extracting ARCHIVE makes beneath DESTFOLDER and
// writes as many bytes into each file as its entry declares, a chunk of at
// most 1 MiB at a time, without reading any entry's data: what the disk and
// the platform's file calls alone cost, the floor under the tool's time for
// stored data and for many small files. It takes every shortcut that the
// tool may not: each folder is created once, from a set of folders already
// made, and nothing is tested before a file is created. Exits 0 when the
// whole tree was written, 1 otherwise, 2 on a wrong command line.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "unzip.h"

namespace {

constexpr DWORD chunk_size = 1u << 20;
constexpr unsigned long utf8_name_flag = 1ul << 11;

// Widens text in the given code page; empty when it cannot be converted.
std::wstring widen(const std::string& text, UINT code_page)
{
    const int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The current entry's information and its whole name.
bool read_entry_info(unzFile archive, unz_file_info64& info, std::string& name)
{
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::vector<char> raw(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name.assign(raw.data(), info.size_filename);
    return true;
}

// Makes folder and every missing folder above it, remembering each one made
// so that no folder is asked for twice.
bool make_folder(const std::wstring& folder, std::set<std::wstring>& made)
{
    if (folder.empty() || made.contains(folder))
        return true;
    const size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos && !make_folder(folder.substr(0, slash), made))
        return false;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    made.insert(folder);
    return true;
}

// Creates path and writes size bytes of buffer into it, in chunks.
bool write_file(const std::wstring& path, std::uint64_t size, const char* buffer)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written_whole = true;
    while (size > 0 && written_whole) {
        const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(size, chunk_size));
        DWORD written = 0;
        written_whole = WriteFile(file, buffer, count, &written, nullptr) && written == count;
        size -= count;
    }
    CloseHandle(file);
    return written_whole;
}

// Puts one entry's folder, or its file of the declared size, beneath dest.
bool write_entry(const std::wstring& dest, const unz_file_info64& info, const std::string& name,
                 const char* buffer, std::set<std::wstring>& made)
{
    std::wstring path = dest + L'\\' + widen(name, (info.flag & utf8_name_flag) ? CP_UTF8 : CP_ACP);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    const size_t slash = path.rfind(L'\\');
    if (!make_folder(path.substr(0, slash), made))
        return false;
    return slash + 1 == path.size() || write_file(path, info.uncompressed_size, buffer);
}

// Writes every entry in directory order. True when all were written.
bool write_all_entries(unzFile archive, const std::wstring& dest)
{
    const auto buffer = std::make_unique<char[]>(chunk_size);
    std::set<std::wstring> made{dest};
    unz_file_info64 info;
    std::string name;
    int moved = unzGoToFirstFile(archive);
    while (moved == UNZ_OK) {
        if (!read_entry_info(archive, info, name) || !write_entry(dest, info, name, buffer.get(), made))
            return false;
        moved = unzGoToNextFile(archive);
    }
    return moved == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const unzFile archive = unzOpen(argv[1]);
    if (archive == nullptr)
        return 1;
    const bool all_written = write_all_entries(archive, widen(argv[2], CP_ACP));
    unzClose(archive);
    return all_written ? 0 : 1;
}
