// The tables of minizip's and zlib's codes and of ISA-L's inflate
// statuses, each with its name and meaning.
#include "extract/read/library_codes.h"

#include <cstddef>

#include <igzip_lib.h>
#include <unzip.h>
#include <zlib.h>

#include "log/log_lines.h"
#include "log/run_log.h"

namespace zemra {
namespace {

struct library_code {
    int code;
    const wchar_t* library;
    const wchar_t* name;
    const wchar_t* meaning;
};

// -1 is both UNZ_ERRNO and Z_ERRNO: minizip gives it when the archive
// file cannot be read (zlib's own reading never runs here).
constexpr library_code codes[] = {
    {UNZ_ERRNO, L"minizip", L"UNZ_ERRNO", L"the archive file could not be read"},
    {UNZ_EOF, L"minizip", L"UNZ_EOF", L"the data end here"},
    {UNZ_END_OF_LIST_OF_FILE, L"minizip", L"UNZ_END_OF_LIST_OF_FILE", L"no entry is left in the central directory"},
    {UNZ_PARAMERROR, L"minizip", L"UNZ_PARAMERROR", L"it was called without an open archive or entry"},
    {UNZ_BADZIPFILE, L"minizip", L"UNZ_BADZIPFILE", L"a record of the archive is damaged or contradicts another"},
    {UNZ_INTERNALERROR, L"minizip", L"UNZ_INTERNALERROR", L"it failed within itself (memory ran out)"},
    {UNZ_CRCERROR, L"minizip", L"UNZ_CRCERROR", L"the data do not match their CRC-32"},
    {Z_STREAM_ERROR, L"zlib", L"Z_STREAM_ERROR", L"the decompressor's state is inconsistent"},
    {Z_DATA_ERROR, L"zlib", L"Z_DATA_ERROR", L"the compressed data are damaged: not valid deflate data"},
    {Z_MEM_ERROR, L"zlib", L"Z_MEM_ERROR", L"the decompressor ran out of memory"},
    {Z_BUF_ERROR, L"zlib", L"Z_BUF_ERROR", L"the compressed data end before the entry's data do"},
    {Z_VERSION_ERROR, L"zlib", L"Z_VERSION_ERROR", L"zlib is not the version minizip was built with"},
};

// What ISA-L's inflate can end a deflated entry's data with. ISAL_END_INPUT
// is its status for input used up; the tool gives it when the compressed
// data are used up before the stream's last block ends.
constexpr library_code inflate_statuses[] = {
    {ISAL_END_INPUT, L"ISA-L", L"ISAL_END_INPUT", L"the compressed data end before the entry's data do"},
    {ISAL_INVALID_BLOCK, L"ISA-L", L"ISAL_INVALID_BLOCK", L"the compressed data are damaged: a block header is not valid deflate"},
    {ISAL_INVALID_SYMBOL, L"ISA-L", L"ISAL_INVALID_SYMBOL", L"the compressed data are damaged: a code is not valid deflate"},
    {ISAL_INVALID_LOOKBACK, L"ISA-L", L"ISAL_INVALID_LOOKBACK", L"the compressed data are damaged: a distance reaches back before the data's start"},
};

// code in the words of table, or as an unnamed code of library.
template <std::size_t count>
std::wstring reason_from(const library_code (&table)[count], const wchar_t* library, int code)
{
    for (const library_code& known : table)
        if (known.code == code)
            return formatted(lines::library_error, {known.library, std::to_wstring(code), known.meaning, known.name});
    return formatted(lines::library_error, {library, std::to_wstring(code), L"a code it does not name", L"unknown"});
}

} // namespace

std::wstring library_reason(int code)
{
    return reason_from(codes, L"minizip", code);
}

std::wstring inflate_reason(int status)
{
    return reason_from(inflate_statuses, L"ISA-L", status);
}

} // namespace zemra
