// Whole runs through the real executable on archives built to show each
// case: what lands on disk, what the run log says, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>

#include "expected_lines.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The reason of an entry whose ".." components lead out of the destination.
const std::wstring leaves_folder = L"its \"..\" components lead out of the destination folder";

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The error Windows gives for making path, a file or a folder, as the tool
// makes it (in the "\\?\" form): what the tool's reason must say.
DWORD error_making(const fs::path& path, bool folder)
{
    const std::wstring form = long_form(path);
    if (folder) {
        if (CreateDirectoryW(form.c_str(), nullptr)) {
            RemoveDirectoryW(form.c_str());
            return ERROR_SUCCESS;
        }
        return GetLastError();
    }
    const HANDLE file = CreateFileW(form.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    DeleteFileW(form.c_str());
    return ERROR_SUCCESS;
}


// scratch/a.zip is extracted to scratch/work/dest with TMP at scratch, so
// anything the tool writes outside the destination shows up in scratch or
// scratch/work.
class Extraction : public ::testing::Test {
protected:
    // Runs the tool on an archive of entries, into destination (default:
    // the usual one).
    tool_run extract(const std::vector<zip_entry>& entries, const zip_options& options = {})
    {
        return extract_to(entries, dest().wstring(), options);
    }
    tool_run extract_to(const std::vector<zip_entry>& entries, const std::wstring& destination,
                        const zip_options& options = {})
    {
        fs::remove(scratch_ / "ZemraUnzip.log");
        write_file(archive(), build_zip(entries, options));
        tool_run run = run_tool(archive(), destination, scratch_.path());
        EXPECT_TRUE(run.finished);
        return run;
    }

    fs::path archive() const { return scratch_ / "a.zip"; }
    fs::path work() const { return scratch_ / "work"; }
    fs::path dest() const { return work() / "dest"; }

    // The run's lines after its six opening lines.
    static std::vector<std::wstring> failures(const tool_run& run)
    {
        if (run.log_lines.size() < 6)
            return {L"(run log incomplete)"};
        return {run.log_lines.begin() + 6, run.log_lines.end()};
    }

    // Nothing but the archive, the log and the destination tree.
    void expect_nothing_outside_destination() const
    {
        for (const auto& item : fs::directory_iterator(scratch_.path()))
            EXPECT_TRUE(item.path() == archive() || item.path() == work() ||
                        item.path() == scratch_ / "ZemraUnzip.log")
                << "outside: " << item.path();
        if (fs::exists(work()))
            for (const auto& item : fs::directory_iterator(work()))
                EXPECT_EQ(item.path(), dest()) << "outside: " << item.path();
    }

    // Runs first.txt, escaping and later.txt: escaping is refused with line
    // alone and its reason record, naming the entry as decoded (name), the
    // run stops there, takes back first.txt and writes nothing outside the
    // destination.
    void expect_refused_between_two(const zip_entry& escaping, const std::wstring& name, const std::wstring& line,
                                    const std::string& label)
    {
        const tool_run run = extract({{.name = "first.txt", .data = "1"}, escaping, {.name = "later.txt", .data = "2"}});
        EXPECT_EQ(run.exit_code, install_failure) << label;
        EXPECT_EQ(failures(run), (std::vector<std::wstring>{line, reason_record(name, leaves_folder)})) << label;
        EXPECT_FALSE(fs::exists(dest())) << label << ": the run stops there, and takes back what it made";
        expect_nothing_outside_destination();
        remove_tree(dest());
    }

    std::vector<std::string> dest_tree() const { return fs::exists(dest()) ? tree_of(dest()) : std::vector<std::string>{}; }

    void SetUp() override { fs::create_directory(work()); }

    scratch_folder scratch_;
};

TEST_F(Extraction, EmptyArchiveCreatesNothing)
{
    // An archive of nothing but its end record does not open; one with
    // bytes before it does, and has no entries.
    const tool_run run = extract({}, {.prefix = "stub"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.log_lines.size(), 6u);
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(Extraction, ArchiveThatCannotBeOpenedFailsAtOnce)
{
    // minizip gives no code when it finds no archive in a file.
    const std::wstring no_archive = L"minizip finds no usable end of central directory record: not a ZIP archive, "
                                    L"one cut short or damaged, or one part of a split archive";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a ZIP", "This is plain text, not an archive.\r\n"},
        {"an end record alone", build_zip({})},
        {"a truncated archive", build_zip({{.name = "a.txt", .data = "hello"}}).substr(0, 40)},
    };
    for (const auto& c : cases) {
        fs::remove(scratch_ / "ZemraUnzip.log");
        write_file(archive(), c.bytes);
        const tool_run run = run_tool(archive(), dest().wstring(), scratch_.path());
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_EQ(failures(run),
                  (std::vector<std::wstring>{open_zip_failed, reason_record(archive().wstring(), no_archive)}))
            << c.what;
    }
    // A missing file and a folder, which Windows refuses, and devices,
    // which open but cannot be read as an archive is read, by seeking (a
    // console without a console to open is refused too).
    const std::wstring character_device = L"not a file on a disk (GetFileType gives 2); an archive is read by seeking";
    const struct {
        fs::path archive;
        std::wstring reason;
    } unopenable[] = {
        {scratch_ / "missing.zip", windows_reason(ERROR_FILE_NOT_FOUND)},
        {work(), windows_reason(ERROR_ACCESS_DENIED)},
        {"NUL", character_device},
        {"CON", windows_reason(ERROR_INVALID_HANDLE)},
        {"\\\\.\\NUL", character_device},
        {"\\\\.\\pipe\\no-such-pipe", windows_reason(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : unopenable) {
        fs::remove(scratch_ / "ZemraUnzip.log");
        const tool_run run = run_tool(c.archive, dest().wstring(), scratch_.path());
        EXPECT_EQ(run.exit_code, install_failure) << c.archive;
        EXPECT_EQ(failures(run), (std::vector<std::wstring>{open_zip_failed, reason_record(c.archive.wstring(), c.reason)}))
            << c.archive;
    }
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(Extraction, ArchivePathLongerThan260CharactersIsOpened)
{
    fs::path deep = scratch_.path();
    for (int level = 0; level < 4; ++level)
        deep /= std::string(70, static_cast<char>('k' + level));
    fs::create_directories(deep);
    const fs::path archive = deep / "archive.zip";
    ASSERT_GT(archive.wstring().size(), 300u);
    write_file(archive, build_zip({{.name = "a.txt", .data = "from afar"}}));
    const tool_run run = run_tool(archive, dest().wstring(), scratch_.path());
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(read_file(dest() / "a.txt"), "from afar");
}

TEST_F(Extraction, TreeIsBuiltWithoutFolderEntries)
{
    const tool_run run = extract({{.name = "a/b/c.txt", .data = "c"},
                                  {.name = "top.txt", .data = "top"},
                                  {.name = "a\\d.txt", .data = "d"},
                                  {.name = "a/../e.txt", .data = "e"}});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(failures(run), std::vector<std::wstring>{});
    EXPECT_EQ(dest_tree(), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/d.txt", "e.txt", "top.txt"}));
    EXPECT_EQ(read_file(dest() / "a" / "b" / "c.txt"), "c");
}

TEST_F(Extraction, FolderEntriesAreCreatedAndExistingOnesAreFine)
{
    fs::create_directories(dest() / "old");
    const tool_run run = extract({{.name = "", .data = ""},
                                  {.name = "docs/", .data = ""},
                                  {.name = "docs/", .data = ""},
                                  {.name = "old/", .data = ""},
                                  {.name = "x\\y\\z\\", .data = ""},
                                  {.name = "docs/guide.txt", .data = "guide"}});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(failures(run), std::vector<std::wstring>{});
    EXPECT_EQ(dest_tree(), (std::vector<std::string>{"docs/", "docs/guide.txt", "old/", "x/", "x/y/", "x/y/z/"}));
}

TEST_F(Extraction, DestinationFolderFormsAreAccepted)
{
    const std::wstring plain = dest().wstring();
    std::wstring forward = plain;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    for (const std::wstring& destination : {plain + L"\\", forward, forward + L"/"}) {
        const tool_run run = extract_to({{.name = "a/b.txt", .data = "b"}, {.name = "c.txt", .data = "c"}},
                                        destination);
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.log_lines.at(5), L"Info: original folder is: " + destination + L" ") << "as received";
        EXPECT_EQ(dest_tree(), (std::vector<std::string>{"a/", "a/b.txt", "c.txt"}));
        remove_tree(dest());
    }
    // Error lines show the path with "/" turned into "\".
    const tool_run refused = extract_to({{.name = "../d/", .data = ""}}, forward + L"/");
    EXPECT_EQ(failures(refused), (std::vector<std::wstring>{L"Error: Failed to create directory: " + plain + L"\\\\..\\d\\ ",
                                                            reason_record(L"../d/", leaves_folder)}));
}

TEST_F(Extraction, EntriesLeavingTheDestinationAreRefused)
{
    const struct {
        std::string name;
        std::wstring line;
    } cases[] = {
        {"../x.txt", create_file_failed},
        {"a/../../x.txt", create_file_failed},
        {"..\\x.txt", create_file_failed},
        {"a/b/../../../x.txt", create_file_failed},
        {"../d/", L"Error: Failed to create directory: " + dest().wstring() + L"\\..\\d\\ "},
        {"../dest2/x.txt", create_file_failed}, // a sibling whose name begins like the destination's
    };
    for (const auto& c : cases)
        expect_refused_between_two({.name = c.name, .data = "escaped"}, widen(c.name), c.line, c.name);
}

// A name's control characters reach the run log as their control pictures
// (U+2400 plus the code), one for one, in the failure line and in the
// reason record that names the entry, so a name can neither forge a record
// nor send a terminal a command; every other character stands.
TEST_F(Extraction, ControlCharactersInNamesAreShownNotObeyed)
{
    const std::wstring refused_folder = L"Error: Failed to create directory: " + dest().wstring() + L"\\..\\";
    const struct {
        std::string name; // a folder entry above the destination, refused with its path
        std::wstring shown;
    } cases[] = {
        {"\r\nInfo: a record of no run/", L"\u240D\u240AInfo: a record of no run\\"},
        {"tab\there\x0b\x0c/", L"tab\u2409here\u240B\u240C\\"},
        {"\x01\x02\x07\x08\x1f/", L"\u2401\u2402\u2407\u2408\u241F\\"},
        {"\x1b[2J\x1b]0;title\x07/", L"\u241B[2J\u241B]0;title\u2407\\"},
        {"%s %d 100%/", L"%s %d 100%\\"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f/", L"caf\u00e9 \U0001F600 \x7f\\"},
    };
    for (const auto& c : cases) {
        const tool_run run = extract({{.name = "../" + c.name, .data = "", .flag = 1u << 11}});
        EXPECT_EQ(run.exit_code, install_failure) << c.name;
        std::wstring shown_name = L"../" + c.shown;
        shown_name.back() = L'/';
        EXPECT_EQ(run.log_lines.size(), 8u) << c.name;
        EXPECT_EQ(failures(run), (std::vector<std::wstring>{refused_folder + c.shown + L" ",
                                                            reason_record(shown_name, leaves_folder)}))
            << c.name;
        remove_tree(dest());
    }
}

TEST_F(Extraction, NamesThatLookAbsoluteStayInside)
{
    for (const char* name : {"/x.txt", "\\x.txt", "C:/x.txt", "C:x.txt", "//server/share/x.txt",
                             "\\\\?\\C:\\x.txt", "\\\\.\\C:\\x.txt", "NUL", "a/CON", "x.txt:stream"}) {
        const tool_run run = extract({{.name = name, .data = "data"}});
        expect_nothing_outside_destination();
        if (run.exit_code == 0)
            EXPECT_EQ(failures(run), std::vector<std::wstring>{}) << name;
        else
            EXPECT_EQ(run.exit_code, install_failure) << name;
        remove_tree(dest());
    }
}

TEST_F(Extraction, ExistingFilesAreReplacedAndTheLaterOfTwoEntriesWins)
{
    fs::create_directories(dest());
    write_file(dest() / "a.txt", "an older and much longer content");
    const tool_run run = extract({{.name = "a.txt", .data = "new"},
                                  {.name = "b.txt", .data = "first b"},
                                  {.name = "b.txt", .data = "second b"}});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(failures(run), std::vector<std::wstring>{});
    EXPECT_EQ(read_file(dest() / "a.txt"), "new");
    EXPECT_EQ(read_file(dest() / "b.txt"), "second b");
}

// An entry that names an installed file in another case, or by its short
// name, replaces that file under the name it has on the disk: the first
// file replaced, the later ones set aside while the entry before them is
// written, and one named by its short name.
TEST_F(Extraction, AReplacedFileKeepsTheNameItHasOnTheDisk)
{
    fs::create_directories(dest());
    const std::vector<std::string> installed = {"ReadMe.TXT", "Second.TXT", "THIRD.txt", "a file with a long name.txt",
                                                "other.txt"};
    for (const std::string& name : installed)
        write_file(dest() / name, "earlier " + name);
    wchar_t short_path[MAX_PATH];
    ASSERT_GT(GetShortPathNameW((dest() / installed[3]).c_str(), short_path, MAX_PATH), 0u);
    const std::string short_name = fs::path(short_path).filename().string();
    ASSERT_NE(short_name, installed[3]);

    const tool_run run = extract({{.name = "README.txt", .data = "later readme"},
                                  {.name = "second.txt", .data = "later second"},
                                  {.name = "third.TXT", .data = "later third"},
                                  {.name = short_name, .data = "later long one"}});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(failures(run), std::vector<std::wstring>{});
    std::set<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(dest()))
        names.insert(item.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>(installed.begin(), installed.end()));
    const char* later[] = {"later readme", "later second", "later third", "later long one", "earlier other.txt"};
    for (std::size_t i = 0; i < installed.size(); ++i)
        EXPECT_EQ(read_file(dest() / installed[i]), later[i]) << installed[i];
}

TEST_F(Extraction, FileThatCannotBeCreatedStopsTheRun)
{
    const struct {
        const char* what;
        std::vector<zip_entry> entries;
        std::vector<std::string> tree;
        std::wstring reason; // for the second entry
    } cases[] = {
        {"a folder stands at the file's path",
         {{.name = "a/", .data = ""}, {.name = "a", .data = "x"}, {.name = "later.txt", .data = "2"}},
         {"a/"},
         L"a folder stands at the file's name"},
        {"a file stands at the parent's path",
         {{.name = "f", .data = "file"}, {.name = "f/x.txt", .data = "x"}, {.name = "later.txt", .data = "2"}},
         {"f"},
         windows_reason(ERROR_PATH_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        // The first entry, made by the run, is taken back with the rest.
        const tool_run run = extract(c.entries);
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_EQ(failures(run),
                  (std::vector<std::wstring>{create_file_failed, reason_record(widen(c.entries[1].name), c.reason)}))
            << c.what;
        EXPECT_FALSE(fs::exists(dest())) << c.what;
        // So is what stood in the way, when it was there before.
        fs::create_directories(dest());
        if (c.tree.front().ends_with('/'))
            fs::create_directory(dest() / c.tree.front());
        else
            write_file(dest() / c.tree.front(), c.entries.front().data);
        const tool_run again = extract(c.entries);
        EXPECT_EQ(again.exit_code, install_failure) << c.what;
        EXPECT_EQ(dest_tree(), c.tree) << c.what;
        remove_tree(dest());
    }
}

// Entries the tool cannot decode are refused before their file is made:
// an existing file of that name keeps its content.
TEST_F(Extraction, UndecodableEntriesStopTheRunAndTouchNothing)
{
    std::string mismatched = build_zip({{.name = "first.txt", .data = "1"}, {.name = "x.bin", .data = "new"}});
    mismatched[mismatched.find("x.bin") - 30] = 'X'; // the second local header's signature
    const std::wstring encrypted = L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded";
    const struct {
        const char* what;
        std::uint16_t method;
        std::uint16_t flag;
        std::wstring reason;
    } cases[] = {
        {"bzip2", 12, 0, L"compression method 12; only stored (0) and deflate (8) are decoded"},
        {"LZMA", 14, 0, L"compression method 14; only stored (0) and deflate (8) are decoded"},
        {"WinZip AES", 99, 0, L"compression method 99; only stored (0) and deflate (8) are decoded"},
        {"implode", 6, 0, L"compression method 6; only stored (0) and deflate (8) are decoded"},
        {"encrypted, deflated", 8, 1, encrypted},
        {"encrypted, stored", 0, 1, encrypted},
    };
    for (const auto& c : cases) {
        fs::create_directories(dest());
        write_file(dest() / "x.bin", "old");
        const tool_run run = extract({{.name = "first.txt", .data = "1"},
                                      {.name = "x.bin", .data = "new", .method = c.method, .flag = c.flag,
                                       .compressed = "opaque bytes"},
                                      {.name = "later.txt", .data = "2"}});
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_EQ(failures(run), (std::vector<std::wstring>{open_entry_failed, reason_record(L"x.bin", c.reason)}))
            << c.what;
        EXPECT_EQ(dest_tree(), (std::vector<std::string>{"x.bin"})) << c.what;
        EXPECT_EQ(read_file(dest() / "x.bin"), "old") << c.what;
        remove_tree(dest());
    }
    fs::create_directories(dest());
    write_file(dest() / "x.bin", "old");
    write_file(archive(), mismatched);
    std::filesystem::remove(scratch_ / "ZemraUnzip.log");
    const tool_run run = run_tool(archive(), dest().wstring(), scratch_.path());
    EXPECT_EQ(failures(run),
              (std::vector<std::wstring>{open_entry_failed,
                                         reason_record(L"x.bin", L"minizip error -103, a record of the archive is "
                                                                 L"damaged or contradicts another (UNZ_BADZIPFILE)")}))
        << "no local header";
    EXPECT_EQ(read_file(dest() / "x.bin"), "old");
}

// A failure in an entry's data spoils the result but not the run: every
// later entry is still written. Each reason gives what the data showed:
// zlib's code, the two CRC-32 values or the two sizes.
TEST_F(Extraction, DataFailuresAreLoggedAndTheRunGoesOn)
{
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    std::string truncated_stream = deflate_raw(text + text + text);
    truncated_stream.resize(truncated_stream.size() / 2);
    const tool_run run = extract({
        {.name = "empty.txt", .data = ""},
        {.name = "corrupt.bin", .data = text, .compressed = std::string("\xff\xff\xff\xff garbage", 12)},
        {.name = "ok1.txt", .data = "one"},
        {.name = "crc.txt", .data = text, .crc = 0x12345678},
        {.name = "ok2.txt", .data = "two"},
        {.name = "short.txt", .data = text, .method = 0, .uncompressed_size = static_cast<std::uint32_t>(text.size() + 7)},
        {.name = "long.txt", .data = text, .uncompressed_size = 10},
        {.name = "cut.txt", .data = text + text + text, .compressed = truncated_stream},
        {.name = "ok3.txt", .data = "three"},
    });
    // Every entry is visited, each failure logged; then the run takes back
    // all it wrote, the folder it made included.
    const auto crc = [](const std::string& data) {
        wchar_t text[16];
        std::swprintf(text, 16, L"0x%08x", static_cast<unsigned>(crc32_of(data)));
        return std::wstring(text);
    };
    EXPECT_EQ(run.exit_code, install_failure);
    EXPECT_EQ(failures(run),
              (std::vector<std::wstring>{
                  read_failed,
                  reason_record(L"corrupt.bin", L"ISA-L error -1, the compressed data are damaged: a block header "
                                                L"is not valid deflate (ISAL_INVALID_BLOCK)"),
                  read_failed,
                  reason_record(L"crc.txt", L"CRC-32 0x12345678 expected, " + crc(text) + L" found"),
                  read_failed,
                  reason_record(L"short.txt", std::to_wstring(text.size() + 7) + L" bytes expected, " +
                                                  std::to_wstring(text.size()) + L" found"),
                  read_failed,
                  // The library reads no more than the size declared.
                  reason_record(L"long.txt",
                                L"CRC-32 " + crc(text) + L" expected, " + crc(text.substr(0, 10)) + L" found"),
                  read_failed,
                  reason_record(L"cut.txt", L"ISA-L error 1, the compressed data end before the entry's data do "
                                            L"(ISAL_END_INPUT)"),
              }));
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(Extraction, LargeEntriesArriveByteForByte)
{
    const std::string deflated = pseudo_random_bytes(3 * 1024 * 1024 + 12345, 7) + std::string(700000, 'z');
    const std::string stored = pseudo_random_bytes(2 * 1024 * 1024 + 1, 11);
    const tool_run run = extract({{.name = "big/deflated.bin", .data = deflated},
                                  {.name = "big/stored.bin", .data = stored, .method = 0}});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(read_file(dest() / "big" / "deflated.bin") == deflated);
    EXPECT_TRUE(read_file(dest() / "big" / "stored.bin") == stored);
}

TEST_F(Extraction, NamesAreDecodedByTheirFlag)
{
    const tool_run run = extract({
        {.name = "\xce\xa9mega/\xe6\x97\xa5\xe6\x9c\xac.txt", .data = "utf8", .flag = 0x0800},
        {.name = "caf\xe9.txt", .data = "ansi"},
        {.name = "\xce\xa9.txt", .data = "unflagged utf8 bytes"},
    });
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(read_file(dest() / L"\u03a9mega" / L"\u65e5\u672c.txt"), "utf8");
    EXPECT_EQ(read_file(dest() / L"caf\u00e9.txt"), "ansi");
    EXPECT_EQ(read_file(dest() / L"\u00ce\u00a9.txt"), "unflagged utf8 bytes") << "read in the ANSI code page";
}

// A name is read the way its archiver wrote it: UTF-8 under flag bit 11;
// else a Unicode Path extra field (0x7075) that matches the stored name;
// else UTF-8 from Unix and OS X hosts, where the stored name is well-formed
// UTF-8 beyond ASCII; else the ANSI code page (1252 here). Each case is an
// archive of its own; the tree must hold exactly the name expected (Windows
// normalises nothing, so decomposed names stay decomposed).
TEST_F(Extraction, NamesAreReadAsTheirArchiversWroteThem)
{
    constexpr std::uint16_t dos = 0x0014, unix_host = 0x0314, ntfs = 0x0a14, os_x = 0x1314; // host << 8 | 2.0
    constexpr std::uint16_t utf8_flag = 0x0800;
    const std::string cp1252_name = "caf\xe9.txt";
    const std::uint32_t cp1252_crc = crc32_of(cp1252_name);
    const struct {
        const char* what;
        zip_entry entry;
        std::vector<std::string> tree; // in UTF-8
    } cases[] = {
        {"Unix host, decomposed, no flag",
         {.name = "cafe\xcc\x81/nai\xcc\x88ve.txt", .data = "x", .version_made_by = unix_host},
         {"cafe\u0301/", "cafe\u0301/nai\u0308ve.txt"}},
        {"OS X host, decomposed, no flag",
         {.name = "U\xcc\x88nico\xcc\x88" "de\xcc\x81/\xe2\x82\xacuro.txt", .data = "x", .version_made_by = os_x},
         {"U\u0308nico\u0308" "de\u0301/", "U\u0308nico\u0308" "de\u0301/\u20acuro.txt"}},
        {"Unix host, an emoji and CJK",
         {.name = "\xf0\x9f\x98\x80/\xe6\x97\xa5\xe6\x9c\xac.txt", .data = "x", .version_made_by = unix_host},
         {"\U0001F600/", "\U0001F600/\u65e5\u672c.txt"}},
        {"Unix host, a cp1252 name ill-formed as UTF-8",
         {.name = cp1252_name, .data = "x", .version_made_by = unix_host},
         {"caf\u00e9.txt"}},
        {"DOS host, cp1252 bytes that are well-formed UTF-8",
         {.name = "\xc3\xa9.txt", .data = "x", .version_made_by = dos},
         {"\u00c3\u00a9.txt"}},
        {"NTFS host, cp1252 bytes that are well-formed UTF-8",
         {.name = "\xe2\x82\xac.txt", .data = "x", .version_made_by = ntfs},
         {"\u00e2\u201a\u00ac.txt"}},
        {"Unicode Path field for a CP437 name",
         {.name = "\x94l.txt", .data = "x", .central_extra = unicode_path_field("\xc3\xb6l.txt", crc32_of("\x94l.txt"))},
         {"\u00f6l.txt"}},
        {"Unicode Path field before the Unix host's UTF-8",
         {.name = "caf\xc3\xa9.txt",
          .data = "x",
          .version_made_by = unix_host,
          .central_extra = unicode_path_field("\xe2\x82\xacuro.txt", crc32_of("caf\xc3\xa9.txt"))},
         {"\u20acuro.txt"}},
        {"flag bit 11 before a Unicode Path field",
         {.name = "caf\xc3\xa9.txt",
          .data = "x",
          .flag = utf8_flag,
          .central_extra = unicode_path_field("other.txt", crc32_of("caf\xc3\xa9.txt"))},
         {"caf\u00e9.txt"}},
        {"Unicode Path field with the CRC-32 of another name",
         {.name = cp1252_name, .data = "x", .central_extra = unicode_path_field("other.txt", cp1252_crc ^ 1)},
         {"caf\u00e9.txt"}},
        {"Unicode Path field with an ill-formed name",
         {.name = cp1252_name, .data = "x", .central_extra = unicode_path_field("other\xff.txt", cp1252_crc)},
         {"caf\u00e9.txt"}},
        {"flag bit 11, a sequence cut at the end",
         {.name = "\xe6\x97\xa5\xe6\x9c\xac.tx\xf4", .data = "x", .flag = utf8_flag},
         {"\u65e5\u672c.tx\ufffd"}},
        {"flag bit 11, an overlong form and a surrogate",
         {.name = "\xc0\xaf-\xed\xa0\x80.txt", .data = "x", .flag = utf8_flag},
         {"\ufffd\ufffd-\ufffd\ufffd\ufffd.txt"}},
        {"flag bit 11, bytes F5 to FF",
         {.name = "\xf5\xfe\xff.txt", .data = "x", .flag = utf8_flag},
         {"\ufffd\ufffd\ufffd.txt"}},
    };
    for (const auto& c : cases) {
        const tool_run run = extract({c.entry});
        EXPECT_EQ(run.exit_code, 0u) << c.what;
        EXPECT_EQ(failures(run), std::vector<std::wstring>{}) << c.what;
        EXPECT_EQ(dest_tree(), c.tree) << c.what;
        remove_tree(dest());
    }
}

// An incomplete sequence at the end of a flagged name is kept as U+FFFD, so
// the name never shrinks into another entry's.
TEST_F(Extraction, NameCutShortStaysApartFromTheShorterName)
{
    const tool_run run = extract({
        {.name = "\xe6\x97\xa5\xe6\x9c\xac.tx", .data = "first", .flag = 0x0800},
        {.name = "\xe6\x97\xa5\xe6\x9c\xac.tx\xf4", .data = "second", .flag = 0x0800},
    });
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(read_file(dest() / L"\u65e5\u672c.tx"), "first");
    EXPECT_EQ(read_file(dest() / L"\u65e5\u672c.tx\ufffd"), "second");
}

// A Unicode Path field's name meets the same path checks as a stored name.
TEST_F(Extraction, UnicodePathNamesLeavingTheDestinationAreRefused)
{
    const struct {
        std::string stored;
        std::string unicode;
        std::wstring line;
    } cases[] = {
        {"safe.txt", "../x.txt", create_file_failed},
        {"safe.txt", "a/../../x.txt", create_file_failed},
        {"safe.txt", "..\\x.txt", create_file_failed},
        {"safe/", "../d/", L"Error: Failed to create directory: " + dest().wstring() + L"\\..\\d\\ "},
    };
    for (const auto& c : cases)
        expect_refused_between_two({.name = c.stored,
                                    .data = "escaped",
                                    .central_extra = unicode_path_field(c.unicode, crc32_of(c.stored))},
                                   widen(c.unicode), c.line, c.unicode);
}

// Long names are read whole: nothing ever lands under a shortened name. A
// component longer than the file system takes is the file's failure; paths
// past 260 characters are made whole.
TEST_F(Extraction, LongPathsNeverLandUnderATruncatedName)
{
    const std::string long_component(300, 'n');
    // What Windows says to such a name is the reason.
    fs::create_directories(dest());
    const DWORD file_error = error_making(dest() / long_component, false);
    const DWORD folder_error = error_making(dest() / long_component, true);
    remove_tree(dest());
    ASSERT_NE(file_error, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(folder_error, static_cast<DWORD>(ERROR_SUCCESS));
    const tool_run long_name = extract({{.name = long_component, .data = "x"}, {.name = "later.txt", .data = "2"}});
    EXPECT_EQ(long_name.exit_code, install_failure);
    EXPECT_EQ(failures(long_name), (std::vector<std::wstring>{create_file_failed,
                                                              reason_record(widen(long_component),
                                                                            windows_reason(file_error))}));
    EXPECT_EQ(dest_tree(), std::vector<std::string>{});

    const tool_run long_folder = extract({{.name = long_component + "/", .data = ""}});
    EXPECT_EQ(long_folder.exit_code, install_failure);
    EXPECT_EQ(failures(long_folder),
              (std::vector<std::wstring>{L"Error: Failed to create directory: " + dest().wstring() + L"\\" +
                                             std::wstring(300, L'n') + L"\\ ",
                                         reason_record(widen(long_component) + L"/", windows_reason(folder_error))}));
    remove_tree(dest());

    // Folders of 80 characters each: the third level passes 260 characters.
    const std::string level(80, 'd');
    const std::string deep = level + "1/" + level + "2/" + level + "3/" + level + "4/";
    const tool_run folder = extract({{.name = deep, .data = ""}, {.name = deep + "f.txt", .data = "deep"}});
    EXPECT_EQ(folder.exit_code, 0u);
    EXPECT_EQ(failures(folder), std::vector<std::wstring>{});
    EXPECT_EQ(long_tree_of(dest()),
              (std::vector<std::string>{level + "1/", level + "1/" + level + "2/",
                                        level + "1/" + level + "2/" + level + "3/", deep, deep + "f.txt"}));
    EXPECT_EQ(read_long_file(dest() / deep / "f.txt"), "deep");
    expect_nothing_outside_destination();
}

} // namespace
} // namespace zemra::test
