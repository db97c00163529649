// The tool on real archives from other projects' test suites: each archive
// of the shared corpus is extracted into an empty folder, and the exit code,
// the run log's lines after the six opening ones (each failure line with
// its reason record) and the tree written are
// compared with what a user would expect. The files' bytes are compared
// with what Python's zipfile reads from the same entries (the reference
// file, made by make_reference.py before this program runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <bcrypt.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// Used as a stop_entry that no entry can match, since entries count from 0. tree_for takes it to
// mean that the whole list is visited, and failure_records takes it to mean that a data failure is
// named from failed_entries instead.
constexpr int every_entry = -1;

// The rows below fill this aggregate by position, so the order of the fields is part of the
// table's format: a field added in the middle shifts the values after it. reason comes last with a
// default, which lets the rows of successful runs end at why.
struct expected_run {
    const char* archive;
    // Decides more than the exit code check: with any value but 0 the test expects an empty
    // destination and does not call tree_for at all.
    DWORD exit_code;
    // A row holds one line or none. failure_records puts the row's single reason behind each line
    // it finds here, so a row with two lines would need both to have the same reason.
    std::vector<std::wstring> errors; // the log's failure lines after the six opening ones
    // Stays every_entry for an archive that does not open, where there is no entry to name, and
    // for a data failure, after which the run goes on to the later entries.
    int stop_entry;                   // the entry at which the run stops, or every_entry
    // The first index also names the entry in the reason record when stop_entry is every_entry, so
    // a row for a data failure must list at least one.
    std::vector<int> failed_entries;  // entries whose data fails; their bytes are not compared
    const char* why;                  // why this outcome, where it is a judgement call
    // The reason record's reason after each failure line, for the archive
    // (a failure to open it), the entry the run stops at or the entry whose
    // data fail; "%" stands for the length of the entry's path as Windows
    // would get it.
    std::wstring reason = {};
};

// One row per archive of the corpus. Entries count from 0 in central-directory
// order; a reason is given where the outcome is a judgement call.
// clang-format off
const expected_run corpus_runs[] = {
    {"libarchive-test_compat_zip_1.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_2.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_3.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_4.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_5.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_6.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_7.xps.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_8.zip", 0, {}, every_entry, {}, "a backslash in a name separates folders as a slash does"},
    {"libarchive-test_read_data_into_fd_size_exceeds_declared_deflate.zip", 1603, {read_failed}, every_entry, {0}, "data reads cleanly to its declared size but fails its CRC-32: written, counted a data failure", L"CRC-32 0x7f8cd9c2 expected, 0xfa8ad300 found"},
    {"libarchive-test_read_data_into_fd_size_exceeds_declared_stored.zip", 1603, {read_failed}, every_entry, {0}, "data reads cleanly to its declared size but fails its CRC-32: written, counted a data failure", L"CRC-32 0x131e99cd expected, 0x478ed0cf found"},
    {"libarchive-test_read_format_zip.zip", 1603, {read_failed}, every_entry, {2}, "data reads cleanly to its declared size but fails its CRC-32: written, counted a data failure", L"CRC-32 0x78787878 expected, 0x3d66373a found"},
    {"libarchive-test_read_format_zip_7075_utf8_paths.zip", 1603, {open_entry_failed}, 1, {}, "local header's name differs in length from the central one: the library will not open the entry; the Unicode Path fields of entries 1 and 2 hold the CRC-32 of the local names, not of the central ones, so those two are read in 1252", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"libarchive-test_read_format_zip_7z_deflate.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied"},
    {"libarchive-test_read_format_zip_7z_lzma.zip", 1603, {open_entry_failed}, 4, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_bz2_hang.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_bzip2.zipx.zip", 1603, {open_entry_failed}, 0, {}, "bzip2 refused by the tool's method check; the library alone would hand out compressed bytes", L"compression method 12; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_bzip2_multi.zipx.zip", 1603, {open_entry_failed}, 0, {}, "bzip2 refused by the tool's method check; the library alone would hand out compressed bytes", L"compression method 12; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_comment_stored_1.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_comment_stored_2.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_encryption_data.zip", 1603, {open_entry_failed}, 0, {}, "encrypted, no password: refused before a file is made; the library would read ciphertext", L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded"},
    {"libarchive-test_read_format_zip_encryption_header.zip", 1603, {open_zip_failed}, every_entry, {}, "the Zip64 end record's two entry counts differ: the library will not open it", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_encryption_partially.zip", 1603, {open_entry_failed}, 1, {}, "encrypted, no password: refused before a file is made; the library would read ciphertext", L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded"},
    {"libarchive-test_read_format_zip_extra_padding.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_filename_cp866.zip", 0, {}, every_entry, {}, "name without the UTF-8 flag read in the ANSI code page (1252), whatever code page wrote it"},
    {"libarchive-test_read_format_zip_filename_cp932.zip", 0, {}, every_entry, {}, "Shift-JIS name read in 1252; its 0x5C trail byte splits the name into folders"},
    {"libarchive-test_read_format_zip_filename_koi8r.zip", 0, {}, every_entry, {}, "name without the UTF-8 flag read in the ANSI code page (1252), whatever code page wrote it"},
    {"libarchive-test_read_format_zip_filename_utf8_jp.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_filename_utf8_ru.zip", 0, {}, every_entry, {}, "names equal but for case: the later entry replaces the earlier file, as on NTFS"},
    {"libarchive-test_read_format_zip_filename_utf8_ru2.zip", 0, {}, every_entry, {}, "name without the UTF-8 flag read in the ANSI code page (1252), whatever code page wrote it"},
    {"libarchive-test_read_format_zip_high_compression.zip", 0, {}, every_entry, {}, "no limit on the compression ratio: 600:1 is a legitimate archive"},
    {"libarchive-test_read_format_zip_jar.jar.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_length_at_end.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_lzma.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_lzma_alone_leak.zipx.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_lzma_multi.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_lzma_stream_end.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_mac_metadata.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_malformed1.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_msdos.zip", 1603, {create_file_failed}, 2, {}, "'def' is a folder by DOS attribute only: written as an empty file, so 'def/foo' has no folder", windows_reason(ERROR_PATH_NOT_FOUND)},
    {"libarchive-test_read_format_zip_nested.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_nofiletype.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_padded1.zip", 0, {}, every_entry, {}, "bytes in front of the archive are taken for a prefix, so the offsets still land"},
    {"libarchive-test_read_format_zip_padded2.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_padded3.zip", 0, {}, every_entry, {}, "bytes in front of the archive are taken for a prefix, so the offsets still land"},
    {"libarchive-test_read_format_zip_pkware_unix.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_ppmd8.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 98; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_ppmd8_aes256_streaming.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_ppmd8_crash_1.zipx.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_ppmd8_crash_2.zipx.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_ppmd8_multi.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 98; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_sfx.zip", 0, {}, every_entry, {}, "bytes in front of the archive are taken for a prefix, so the offsets still land"},
    {"libarchive-test_read_format_zip_size_exceeds_declared_deflate.zip", 1603, {read_failed}, every_entry, {0}, "data reads cleanly to its declared size but fails its CRC-32: written, counted a data failure", L"CRC-32 0x7f8cd9c2 expected, 0xfa8ad300 found"},
    {"libarchive-test_read_format_zip_size_exceeds_declared_stored.zip", 1603, {read_failed}, every_entry, {0}, "data reads cleanly to its declared size but fails its CRC-32: written, counted a data failure", L"CRC-32 0x131e99cd expected, 0x478ed0cf found"},
    {"libarchive-test_read_format_zip_symlink.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied"},
    {"libarchive-test_read_format_zip_symlink_unsupported_compression.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 200; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_traditional_encryption_data.zip", 1603, {open_entry_failed}, 0, {}, "encrypted, no password: refused before a file is made; the library would read ciphertext", L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded"},
    {"libarchive-test_read_format_zip_uncompressed_size_off_by_4gib.zip", 1603, {read_failed}, every_entry, {0}, "5 bytes read, 4 GiB + 5 declared in the Zip64 extra: the 64-bit byte count catches it", L"4294967301 bytes expected, 5 found"},
    {"libarchive-test_read_format_zip_ux.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_winzip_aes128.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large_bzip2.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large_lzma.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large_ppmd.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large_xz.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_large_zstd.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_winzip_aes256_stored.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_with_invalid_traditional_eocd.zip", 0, {}, every_entry, {}, "the classic end record is all 0xFF: the Zip64 records give the directory"},
    {"libarchive-test_read_format_zip_xz_multi.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 95; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_zip64a.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_zip64b.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_zipx_lzma_oom.zipx.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"libarchive-test_read_format_zip_zstd.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 93; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_zstd_multi.zipx.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 93; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_write_disk_appledouble_zip.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_compat_zip_implode.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_compat_zip_implode_realloc.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_deflate64.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 9; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_encryption.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_implode.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_mac_metadata_deflate64.zip", 1603, {open_entry_failed}, 0, {}, "local header gives another method than the central directory: the library will not open the entry", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"libarchive-test_read_format_zip_utf8_paths.zip", 0, {}, every_entry, {}, "name without the UTF-8 flag read in the ANSI code page (1252), whatever code page wrote it"},
    {"libarchive-test_read_format_zip_encrypted_symlink_aes.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 99; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_encrypted_symlink_zipcrypto.zip", 1603, {open_entry_failed}, 0, {}, "encrypted, no password: refused before a file is made; the library would read ciphertext", L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded"},
    {"libarchive-test_read_format_zip_ntfs_timestamp.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_streamable_length_at_end.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_streamable_size_mismatch.zip", 0, {}, every_entry, {}, ""},
    {"libarchive-test_read_format_zip_streamable_symlink.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied"},
    {"libarchive-test_read_format_zip_zero_stored_size.zip", 1603, {read_failed}, every_entry, {0}, "declared 1 byte, none stored: the data ends early without an error, the byte count catches it", L"1 bytes expected, 0 found"},
    {"libarchive-test_read_format_zip_zstd_full_buffer.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 93; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_symlink_deflate.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied"},
    {"libarchive-test_read_format_zip_symlink_deflate_descriptor.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied"},
    {"libarchive-test_read_format_zip_symlink_lzma.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"libarchive-test_read_format_zip_symlink_lzma_no_eos.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 14; only stored (0) and deflate (8) are decoded"},
    {"go-go-no-datadesc-sig.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-189.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-208.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-210_unix_time_zip_test.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-211_uid_gid_zip_test.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-214_unix_symlinks.zip", 0, {}, every_entry, {}, "symbolic link written as a plain file holding its target: attributes are not applied; UTF-8 names without the flag from a Unix host, read as UTF-8"},
    {"commons-compress-COMPRESS-219.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-227.zip", 0, {}, every_entry, {}, "names equal but for case: the later entry replaces the earlier file, as on NTFS"},
    {"commons-compress-COMPRESS-228.zip", 0, {}, every_entry, {}, "sizes only in Zip64 extras, entry count 0xFFFF in the classic record: the Zip64 records rule"},
    {"commons-compress-COMPRESS-264.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-351.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-COMPRESS-379.jar.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-380-dd.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 9; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-COMPRESS-380-readbeyondmemory.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 9; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-COMPRESS-380.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 9; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-split_zip_created_by_winrar.zip", 1603, {open_zip_failed}, every_entry, {}, "last part of a split archive: only single-disk archives open", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-split_zip_created_by_zip.zip", 1603, {open_zip_failed}, every_entry, {}, "last part of a split archive: only single-disk archives open", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-split_zip_created_by_zip_zip64.zip", 1603, {open_zip_failed}, every_entry, {}, "last part of a split archive: only single-disk archives open", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-split_zip_created_by_zip-zip_to_compare_created_by_zip_zip64.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-479.zip", 0, {}, every_entry, {}, "names from their Unicode Path extra fields, not the %U escapes stored as the names"},
    {"commons-compress-COMPRESS-546.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-COMPRESS-548.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-COMPRESS-621.zip", 0, {}, every_entry, {}, "bytes in front of the archive are taken for a prefix, so the offsets still land"},
    {"commons-compress-COMPRESS-647-test.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-COMPRESS-692-compress-692.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 93; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-OSX_ArchiveWithNestedArchive.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-SHRUNK.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 1; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-slices-slice_0.apk.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-archive_with_bytes_after_data.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-archive_with_trailer.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-archives-FreeBSD.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-archives-SunOS.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-bla-stored-dd-contradicts-actualsize.zip", 1603, {open_entry_failed}, 0, {}, "directory offset leaves out data descriptors; the library takes the gap for a prefix and misses the local header", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"commons-compress-bla-stored-dd-nosig.zip", 1603, {open_entry_failed}, 0, {}, "directory offset leaves out data descriptors; the library takes the gap for a prefix and misses the local header", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"commons-compress-bla-stored-dd-sizes-differ.zip", 1603, {open_entry_failed}, 0, {}, "directory offset leaves out data descriptors; the library takes the gap for a prefix and misses the local header", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"commons-compress-bla-stored-dd.zip", 1603, {open_entry_failed}, 0, {}, "directory offset leaves out data descriptors; the library takes the gap for a prefix and misses the local header", L"minizip error -103, a record of the archive is damaged or contradicts another (UNZ_BADZIPFILE)"},
    {"commons-compress-bla-stored.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-bla.jar.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-bla.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-bzip2-zip.zip", 1603, {open_entry_failed}, 0, {}, "bzip2 refused by the tool's method check; the library alone would hand out compressed bytes", L"compression method 12; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-imploding-4Kdict-2trees.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-imploding-8Kdict-3trees.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-invalid-zip.zip", 1603, {open_zip_failed}, every_entry, {}, "", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-longpath-minotaur-0.jar.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-longpath-minotaur-M.jar.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-longpath-minotaur-c.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-longpath-minotaur-z.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-longpath-minotaur.jar.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-longpath-minotaur.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-lorem-ipsum-deflate64.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 9; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-lorem-ipsum-implode.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-mixed.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-moby-imploded.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 6; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-moby.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 7; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-ordertest.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-COMPRESS-715-compress715.zip", 0, {}, every_entry, {}, ""},
    {"commons-compress-zip-ZipFile-method.zip", 1603, {open_zip_failed}, every_entry, {}, "the central directory runs into the end record: the library will not open it", L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, or one part of a split archive"},
    {"commons-compress-zip-test-method-xz.zip", 1603, {open_entry_failed}, 0, {}, "", L"compression method 95; only stored (0) and deflate (8) are decoded"},
    {"commons-compress-password-encrypted.zip", 1603, {open_entry_failed}, 0, {}, "encrypted, no password: refused before a file is made; the library would read ciphertext", L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded"},
    {"commons-compress-long-name.zip", 1603, {create_file_failed}, 0, {}, "a 32,767-byte name is longer than any file system allows: the file cannot be created", L"its path would be % characters or more, past the 32,767 that Windows takes"},
    {"commons-compress-test-winzip.zip", 0, {}, every_entry, {}, "CP437 names read from their Unicode Path extra fields, where WinZip wrote a backslash that separates folders as a slash does"},
    {"commons-compress-utf8-7zip-test.zip", 0, {}, every_entry, {}, "name without the UTF-8 flag read in the ANSI code page (1252), whatever code page wrote it"},
    {"commons-compress-utf8-winzip-test.zip", 0, {}, every_entry, {}, "CP437 names read from their Unicode Path extra fields"},
    {"commons-compress-zipbomb.xlsx.zip", 0, {}, every_entry, {}, "no limit on the compression ratio: ~975:1 is a legitimate archive"},
};
// clang-format on

const fs::path corpus_folder = windows_path_of(ZEMRA_CORPUS_DIR);

// One entry as Python's zipfile read it.
struct reference_entry {
    unsigned flag = 0;
    std::string name;                     // raw bytes
    // Empty optional and empty string differ: without a value decoded_name falls back to the raw
    // name and the ANSI code page, while an empty value is decoded as UTF-8 and gives an empty
    // name.
    std::optional<std::string> utf8_name; // the name in UTF-8 where it is read as UTF-8
    // Tells whether size and sha256 were filled in. When it is false they keep their defaults, and
    // the test must not compare a file with them.
    bool read = false;
    std::uint64_t size = 0;
    std::string sha256;
};

// Turns each pair of hex digits into one byte, so "612f" gives "a/". The reference file holds
// names in this form, which keeps a tab or a line break inside a name from being taken for the end
// of a field or a line.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    // The condition i + 1 < size needs a whole pair: "" gives "", and a lone digit at the end is
    // left out rather than read as a byte of its own.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// archive name -> its entries in central-directory order (none when
// zipfile could not open it).
const std::map<std::string, std::vector<reference_entry>>& reference()
{
    // The file is parsed once, on the first call, and the tests of this process then share the
    // map. If the lambda throws, the static stays uninitialised and the next call tries again, so
    // each test that needs the reference fails with the same message instead of seeing a
    // half-filled map.
    static const auto entries = [] {
        std::map<std::string, std::vector<reference_entry>> result;
        std::ifstream in(windows_path_of(ZEMRA_CORPUS_REFERENCE));
        // Stopping here gives the cause by name. An empty map would instead make the tests fail
        // one by one with "no reference for" their archive.
        if (!in)
            throw std::runtime_error("no reference file; run the corpus_reference test first");
        for (std::string line; std::getline(in, line);) {
            // getline keeps an empty field between two tabs but yields none after a tab that ends
            // the line: "a\t\tb" gives three fields, "a\tb\t" gives two. The at() calls below turn
            // a line that is too short into an exception rather than a read past the vector.
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            // The subscript creates the archive's list before anything is known about its entries.
            // An archive that zipfile could not open thus still has a key with an empty list, and
            // the test can tell it from one that the reference leaves out altogether.
            auto& archive = result[fields.at(0)];
            // Apart from this marker the second field is not used. An entry's index is its place
            // in the vector, so the lines of one archive must stand in central-directory order for
            // the table's entry numbers to fit.
            if (fields.at(1) == "-1")
                continue;
            reference_entry entry;
            entry.flag = static_cast<unsigned>(std::stoul(fields.at(2)));
            entry.name = from_hex(fields.at(3));
            // "-" cannot be the hex form of a name, so it can mean "not read as UTF-8" while an
            // empty field still means an empty UTF-8 name.
            if (fields.at(4) != "-")
                entry.utf8_name = from_hex(fields.at(4));
            // The size and hash fields are touched only after "ok", so a line for an entry that
            // zipfile failed on may hold anything there, or end before them.
            entry.read = fields.at(5) == "ok";
            if (entry.read) {
                // stoull keeps the full 64-bit size, since a Zip64 entry can declare more than 32
                // bits hold.
                entry.size = std::stoull(fields.at(6));
                entry.sha256 = fields.at(7);
            }
            archive.push_back(entry);
        }
        return result;
    }();
    return entries;
}

// Hashes the bytes with Windows' CNG and gives 64 lower-case hex digits. The test compares that
// text directly with the reference's, so the case of the digits matters. A failure throws, which
// keeps a wrong or empty digest from being reported as a difference in the file.
std::string sha256_of(const std::string& bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // SHA-256 gives 256 bits, so 32 bytes. BCryptFinishHash is passed this size and fails if it is
    // not the length of the algorithm's hash.
    unsigned char digest[32] = {};
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        throw std::runtime_error("no SHA-256 provider");
    // The chain stops at the first call that does not return 0 (success), so no call works on a
    // hash that was not created. The result is kept instead of thrown on at once, because both
    // handles have to be released first. BCryptHashData only reads its input; the const_cast is
    // there because its parameter is not declared const.
    const bool done =
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       static_cast<ULONG>(bytes.size()), 0) == 0 &&
        BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    // hash is still null when BCryptCreateHash failed, and then there is nothing to destroy. The
    // hash goes before the provider it was created from.
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    // Thrown only now, with both handles already released, so a failure leaks neither of them.
    if (!done)
        throw std::runtime_error("SHA-256 failed");
    std::string hex;
    // The high half of the byte comes first: 0xfa gives digits[15] and digits[10], "fa". The byte
    // is unsigned, so the shift cannot produce a negative index for values from 0x80 up.
    for (const unsigned char byte : digest) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// A name as the tool reads it: the UTF-8 name the reference gives (flag bit
// 11, a Unicode Path field, a Unix or OS X host; always well-formed there),
// else the raw name up to its first NUL in the thread's ANSI code page.
std::wstring decoded_name(const reference_entry& entry)
{
    // find gives npos when the name has no NUL, and substr then takes the whole name. A NUL in the
    // UTF-8 name is not cut here, but the conversion below stops at it as well, because it reads a
    // NUL-terminated string.
    const std::string name = entry.utf8_name ? *entry.utf8_name : entry.name.substr(0, entry.name.find('\0'));
    const UINT code_page = entry.utf8_name ? CP_UTF8 : CP_THREAD_ACP;
    // With -1 as the length the call counts the terminating NUL too: "a/b" gives 4. It returns 0
    // when it cannot convert the name.
    const int length = MultiByteToWideChar(code_page, 0, name.c_str(), -1, nullptr, 0);
    // At least one character is kept, so that after a failed conversion the buffer still holds a
    // NUL for wcslen to find. The second call then gets a length of 0, writes nothing, and the
    // result is "".
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(code_page, 0, name.c_str(), -1, wide.data(), length);
    // Drops the NUL that the conversion wrote: the 4 characters for "a/b" become 3. Left in, it
    // would be part of the string and no comparison with a real path would match.
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// Makes path full by Windows' own rules, so that "." and "..", doubled separators and trailing
// dots or spaces are dealt with as the system does it, not by a copy of those rules in the test. A
// relative path depends on the current folder. A path that cannot be made full gives "".
std::wstring full_path(const std::wstring& path)
{
    // Asked with no buffer, the call returns the size needed with the NUL included: 5 for "C:\x".
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    // With a buffer that is large enough the same call returns the length without the NUL, 4 for
    // "C:\x", so the resize cuts the string to exactly the path. After a failure both calls return
    // 0 and the string stays empty.
    full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
    return full;
}

// The key that NTFS and Wine both treat as one name: upper case.
std::wstring name_key(std::wstring path)
{
    // Works in place on the given number of characters, needing no NUL, and changes only the copy
    // taken by value. "Dir\a.txt" and "dir\A.TXT" both become "DIR\A.TXT"; the backslashes stay,
    // so a key still shows which folder it lies in.
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// Gives text in UTF-8 for the messages of failed checks. Long paths are cut after 200 bytes, not
// characters, and marked with "...", so the result is for reading and not for comparing.
std::string printable(const std::wstring& text)
{
    // The length is passed instead of -1, so no NUL is counted or written and the result needs no
    // trimming. For empty text the call returns 0, and the string stays empty.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8.size() > 200 ? utf8.substr(0, 200) + "..." : utf8;
}

// The tree the run should leave below the destination folder: the folders
// and files of every entry visited before the stop, with their ancestors,
// and the parent folders of the stopping file entry, which are made before
// its data is touched. Keys are upper-case relative paths; files map to the
// entry that wrote them last.
struct expected_tree {
    // Holds files and folders alike, so this set alone is enough to find missing and unexpected
    // items. Each key in files is here too.
    std::set<std::wstring> paths;
    // Holds files only, since a folder has no bytes to compare. The value is an index into the
    // archive's reference entries.
    std::map<std::wstring, int> files;
};

// Adds the folders above relative, but not relative itself: "a\b\c.txt" adds "A\B" and then "A".
// An archive need not have entries of its own for those folders, yet they must exist once the file
// is written. The set ignores the ones that are already there.
void add_ancestors(expected_tree& tree, std::wstring relative)
{
    // Each round cuts the path at its last backslash, so it gets shorter every time and the loop
    // ends when none is left. A path that began with a backslash would end as "", which is not a
    // folder below the destination and is not added.
    for (std::size_t slash; (slash = relative.rfind(L'\\')) != std::wstring::npos;) {
        relative.resize(slash);
        if (!relative.empty())
            tree.paths.insert(name_key(relative));
    }
}

// Works out the tree from the reference's names alone, without looking at the disk, so it can be
// held against what tree_found sees there. The entries are taken in central-directory order, which
// matters where two of them have the same key.
expected_tree tree_for(const std::vector<reference_entry>& entries, int stop_entry, const fs::path& destination)
{
    expected_tree tree;
    // Made full in the same way as the entries' paths below; otherwise the comparison of their
    // beginnings would not hold for a relative destination.
    const std::wstring root = full_path(destination.wstring());
    // The stopping entry is counted as visited because its parent folders belong to the tree: a
    // stop at entry 2 visits 0, 1 and 2. The loop also checks the size of the list, which can be
    // shorter, as for an archive without reference entries.
    const int visited = stop_entry == every_entry ? static_cast<int>(entries.size()) : stop_entry + 1;
    for (int index = 0; index < visited && index < static_cast<int>(entries.size()); ++index) {
        // Joined as text, not with fs::path's "/", which would drop the destination for a name
        // that is an absolute path. Here a name "/x" gives "dest\\x" after the replacement, and
        // full_path makes the two backslashes one, so the file is expected below the destination.
        std::wstring path = destination.wstring() + L"\\" + decoded_name(entries[index]);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        // The path holds at least the backslash added above, so back() is valid even for an empty
        // name. This has to be settled before full_path and the loop below, because the trailing
        // backslash is the one sign of a folder and is then removed.
        const bool folder = path.back() == L'\\';
        std::wstring full = full_path(path);
        // Without this, "dir/" would give the key "DIR\", which matches neither the folder found
        // on disk nor the ancestor "DIR" added for "dir/a.txt".
        while (!full.empty() && full.back() == L'\\')
            full.pop_back();
        // The backslash after root is part of the comparison, so a sibling with a longer name does
        // not count as inside: for the root "C:\t\dest", the path "C:\t\dest2\x" differs at the
        // tenth character. The size test comes first and takes out the root itself, which also
        // ensures that something is left for relative.
        if (full.size() <= root.size() || full.compare(0, root.size() + 1, root + L"\\") != 0)
            continue; // the destination itself, or refused
        // Skips the root and the backslash behind it: with "C:\t\dest", 9 characters long, the
        // relative path starts at index 10.
        const std::wstring relative = full.substr(root.size() + 1);
        add_ancestors(tree, relative);
        // The ancestors are already in the tree at this point; the entry's own path is not added,
        // since no file is left for the entry at which the run stops.
        if (index == stop_entry)
            continue;
        // Adding a key twice changes nothing here, but the map below takes the new index. With
        // entry 0 "A.txt" and entry 3 "a.txt" there is one path, "A.TXT", and its bytes are
        // compared with those of entry 3.
        tree.paths.insert(name_key(relative));
        if (!folder)
            tree.files[name_key(relative)] = index;
    }
    return tree;
}

// What the run left: upper-case relative path -> (real path, is a folder).
std::map<std::wstring, std::pair<fs::path, bool>> tree_found(const fs::path& destination)
{
    // The upper-case key serves for lookup in the expected tree; the real path is kept beside it
    // because the file has to be opened by the name it has on disk.
    std::map<std::wstring, std::pair<fs::path, bool>> found;
    // Visits folders as well as files, at all depths, and throws if destination does not exist.
    // That is why the test creates the folder before the run instead of leaving it to the tool.
    for (const auto& item : fs::recursive_directory_iterator(destination)) {
        // lexically_relative compares the paths as text and does not ask the file system. That is
        // enough, because the iterator builds its paths by appending to destination.
        const std::wstring key = name_key(item.path().lexically_relative(destination).wstring());
        // try_emplace does not replace an existing item: on a file system that tells case apart, a
        // second name with the same key is reported here, the first one stays, and the walk goes
        // on.
        EXPECT_TRUE(found.try_emplace(key, item.path(), item.is_directory()).second)
            << "two names differing only in case: " << printable(key);
    }
    return found;
}

// The failure lines of expected, each followed by its reason record: that
// names the archive when it did not open, else the entry the run stops at,
// else the entry whose data fail, decoded as the tool decodes it.
std::vector<std::wstring> failure_records(const expected_run& expected, const std::vector<reference_entry>& entries,
                                          const fs::path& archive, const fs::path& destination)
{
    std::vector<std::wstring> records;
    for (const std::wstring& line : expected.errors) {
        // The archive is named by its path as given to the tool. An archive that did not open has
        // no entry to name, and its reference list may be empty, so entries must not be indexed in
        // that case.
        std::wstring named = archive.wstring();
        if (line != open_zip_failed) {
            // at() guards the table: a row with an entry failure but neither a stop_entry nor a
            // failed entry throws here, as does an index past the reference's entries on the next
            // line, and the test fails instead of comparing with garbage.
            const int index = expected.stop_entry != every_entry ? expected.stop_entry : expected.failed_entries.at(0);
            named = decoded_name(entries.at(index));
        }
        // "\\?\", the destination, a backslash and the name.
        const std::wstring length = std::to_wstring(4 + full_path(destination.wstring()).size() + 1 + named.size());
        // The log is expected to hold the pair in this order, the failure line and then its
        // record, so both are added in the same round.
        records.push_back(line);
        // The length matters only to a reason with a "%" in it. With a full destination path of 20
        // characters and a name of 32,767 it is 4 + 20 + 1 + 32,767 = 32,792. It depends on where
        // the scratch folder lies, which is why the table cannot hold the number itself.
        records.push_back(reason_record(named, with_path(expected.reason, length)));
    }
    return records;
}

// Needs no state of its own: it ties the test body below to a row of the table, so that each row
// runs and fails as a separate test.
class CorpusArchive : public testing::TestWithParam<expected_run> {};

// Runs the tool once and then checks from the outside in: that it ended, its exit code, its log,
// the names it left and at last the bytes. The ASSERT checks guard what the later steps rely on
// and end the test; the EXPECT checks let it go on, so one run can show several differences.
TEST_P(CorpusArchive, ExtractsAsExpected)
{
    const expected_run& expected = GetParam();
    scratch_folder scratch;
    const fs::path archive = corpus_folder / expected.archive;
    const fs::path destination = scratch / "dest";
    // The destination exists and is empty before the run, so whatever tree_found sees in it later
    // was put there by the run. The "tmp" folder lies beside it, not in it, so nothing written
    // there can turn up as an unexpected file.
    fs::create_directories(destination);
    fs::create_directories(scratch / "tmp");

    const tool_run run = run_tool(archive, destination.wstring(), scratch / "tmp");

    // Comes before the other checks because the exit code and the log mean little for a run that
    // did not end.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, expected.exit_code) << expected.why;
    // The two comparisons below build ranges from begin() + 3 and begin() + 6, which would lie
    // past the end of a shorter log.
    ASSERT_GE(run.log_lines.size(), 6u);
    // Compares the fourth to sixth lines, at indexes 3 to 5, which hold this run's archive and
    // destination. Of the three lines before them only the presence is checked here.
    EXPECT_EQ(std::vector<std::wstring>(run.log_lines.begin() + 3, run.log_lines.begin() + 6),
              start_lines(archive.wstring(), destination.wstring()));
    // find tells an archive with no key from one whose list is empty. Only the first is an error:
    // the list is empty for an archive that zipfile could not open, and the tool's run on it can
    // still be checked.
    const auto entries = reference().find(expected.archive);
    ASSERT_NE(entries, reference().end()) << "no reference for " << expected.archive;
    // The rest of the log must match exactly, not just contain the failures. For a row without
    // errors the expected list is empty, so a successful run must have logged six lines and no
    // more.
    EXPECT_EQ(std::vector<std::wstring>(run.log_lines.begin() + 6, run.log_lines.end()),
              failure_records(expected, entries->second, archive, destination))
        << expected.why;
    // A run that fails leaves the destination as it found it: empty.
    const expected_tree tree = expected.exit_code != 0
                                   ? expected_tree{}
                                   : tree_for(entries->second, expected.stop_entry, destination);
    // Read from disk once and used both for the names and for the bytes. After a failed run the
    // expected tree is empty, so anything in found counts as unexpected.
    const auto found = tree_found(destination);
    // The two trees are compared in two passes, one in each direction, so that each stray or
    // missing path is reported by itself, not as two long lists that differ somewhere.
    for (const auto& [key, item] : found)
        EXPECT_TRUE(tree.paths.contains(key)) << "unexpected " << printable(key);
    for (const std::wstring& key : tree.paths)
        EXPECT_TRUE(found.contains(key)) << "missing " << printable(key);

    // Takes the expected files, not the found ones, because the index of the entry to compare with
    // is known only for them.
    for (const auto& [key, index] : tree.files) {
        const auto item = found.find(key);
        // The missing file was already reported by the loop above. Skipping it keeps end() from
        // being dereferenced and lets the other files be checked.
        if (item == found.end())
            continue;
        // The passes above compare names only, so a folder standing where a file belongs gets
        // through them. It is caught here, before read_file is asked to open it.
        ASSERT_FALSE(item->second.second) << printable(key) << " is a folder";
        const auto& failed = expected.failed_entries;
        if (std::find(failed.begin(), failed.end(), index) != failed.end())
            continue;
        // index is the last entry that wrote this key, so where several entries share a name the
        // bytes are held against the one that should have won.
        const reference_entry& entry = entries->second[index];
        // Without a reading by zipfile the entry has size 0 and no hash, and comparing with those
        // would blame the tool for a gap in the reference.
        ASSERT_TRUE(entry.read) << "zipfile could not read entry " << index;
        const std::string bytes = read_file(item->second.first);
        // The size says nothing that the hash does not cover, but a difference in it shows at once
        // whether the file was cut short or ran on, which two unlike hashes cannot.
        EXPECT_EQ(bytes.size(), entry.size) << printable(key);
        EXPECT_EQ(sha256_of(bytes), entry.sha256) << printable(key);
    }
}

// GoogleTest wants unique test names made of letters, digits and underscores. The row's index in
// front keeps them unique after the replacement, which would turn both "a-b.zip" and "a_b.zip"
// into "a_b_zip". The first row becomes "0_libarchive_test_compat_zip_1_zip". A row inserted in
// the middle changes the numbers of those after it, and so their names in a test filter.
std::string test_name(const testing::TestParamInfo<expected_run>& info)
{
    std::string name = std::to_string(info.index) + "_" + info.param.archive;
    // The cast is needed because isalnum is undefined for negative values other than EOF, and a
    // plain char can be negative for a non-ASCII byte.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Makes one test from each row, listed as Corpus/CorpusArchive.ExtractsAsExpected/ and the name
// from test_name. A new archive therefore needs a row in the table and no new test code.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusArchive, testing::ValuesIn(corpus_runs), test_name);

// Guards the table itself. The tests above start from the rows, so an archive added to the corpus
// without a row would go untested and nothing else here would tell.
TEST(CorpusTable, HasOneRowForEveryArchive)
{
    // Only names ending in ".zip" count, so other files may lie in the corpus folder. The
    // extension is the part from the last dot, which is why "x.jar.zip" counts as well. Subfolders
    // are not searched.
    std::set<std::string> archives;
    for (const auto& item : fs::directory_iterator(corpus_folder))
        if (item.path().extension() == ".zip")
            archives.insert(item.path().filename().string());
    std::set<std::string> rows;
    // A set drops a repeated name silently, and the comparison below would then still hold. The
    // result of insert is checked so that two rows for one archive are reported by name.
    for (const expected_run& run : corpus_runs)
        EXPECT_TRUE(rows.insert(run.archive).second) << "two rows for " << run.archive;
    // Equality works both ways: it fails for an archive without a row and for a row whose archive
    // is gone or renamed.
    EXPECT_EQ(rows, archives);
}

} // namespace
} // namespace zemra::test
