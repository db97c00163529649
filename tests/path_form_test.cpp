// What reaches Windows in a whole run, seen through the path-call seam in
// this process (run_extraction called directly): every path is made full
// and handed over in the "\\?\" form, so that a path of any length is
// made as Windows allows it, and a name that Windows' rules refuse never
// reaches a call at all. Wine takes plain paths past MAX_PATH and names
// that Windows refuses, so the tree alone could not show either.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include <windows.h>

#include "expected_lines.h"
#include "extract/extraction_run.h"
#include "tool_harness.h"
#include "win/path_calls.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

struct path_call {
    std::string call;
    std::wstring path;
};

// Records every path call of the process while it lives; fails none.
class call_recorder final : public path_call_observer {
public:
    call_recorder() { set_path_call_observer(this); }
    ~call_recorder() override { set_path_call_observer(nullptr); }
    call_recorder(const call_recorder&) = delete;
    call_recorder& operator=(const call_recorder&) = delete;

    DWORD before_call(std::string_view call, std::wstring_view path) override
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back({std::string(call), std::wstring(path)});
        return ERROR_SUCCESS;
    }

    std::vector<path_call> calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<path_call> calls_;
};

struct recorded_run {
    int result = -1;
    std::vector<std::wstring> failures; // the run log's records after the three start lines
    std::vector<path_call> calls;
};

// Runs the extraction in this process, its run log in temp_folder, with
// every path call recorded.
recorded_run run_recorded(const std::wstring& archive, const std::wstring& destination,
                          const std::wstring& temp_folder)
{
    recorded_run run;
    {
        const environment_setting tmp(L"TMP", temp_folder);
        const environment_setting temp(L"TEMP", temp_folder);
        const call_recorder recorder;
        run.result = run_extraction(archive, destination);
        run.calls = recorder.calls();
    }
    const std::vector<std::wstring> lines = log_records(read_long_file(fs::path(temp_folder) / "ZemraUnzip.log"));
    if (lines.size() >= 3)
        run.failures.assign(lines.begin() + 3, lines.end());
    else
        run.failures = {L"(fewer than three lines)"};
    return run;
}

bool in_windows_form(const std::wstring& path)
{
    return path.starts_with(L"\\\\?\\");
}

// Every call but GetFullPathNameW, which only computes the full path of a
// path of any length and touches no file, got its path in the "\\?\" form;
// at least one of them is longer than MAX_PATH when long says so.
void expect_windows_form(const std::vector<path_call>& calls, bool long_paths)
{
    size_t past_max_path = 0;
    for (const path_call& call : calls) {
        if (call.call == "GetFullPathNameW")
            continue;
        EXPECT_TRUE(in_windows_form(call.path)) << call.call << " on " << testing::PrintToString(call.path);
        if (call.path.size() >= MAX_PATH)
            ++past_max_path;
    }
    EXPECT_FALSE(calls.empty());
    if (long_paths)
        EXPECT_GT(past_max_path, 0u) << "no call on a path of 260 characters or more";
}

// base, then folders of letters until the path has exactly length characters.
std::wstring path_of_length(const std::wstring& base, size_t length)
{
    std::wstring path = base;
    for (wchar_t letter = L'a'; path.size() < length; letter = letter == L'z' ? L'a' : letter + 1) {
        const size_t room = length - path.size() - 1;
        // Never leave one character, which a folder of its own could not fill.
        const size_t size = room <= 100 ? room : (room - 100 < 2 ? 90 : 100);
        path += L'\\' + std::wstring(size, letter);
    }
    return path;
}

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring from_utf8(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    return wide;
}

class PathForm : public ::testing::Test {
protected:
    fs::path archive() const { return scratch_ / "a.zip"; }
    std::wstring temp() const { return scratch_.path().wstring(); }

    recorded_run extract(const std::vector<zip_entry>& entries, const std::wstring& destination)
    {
        fs::remove(scratch_ / "ZemraUnzip.log");
        write_file(archive(), build_zip(entries));
        return run_recorded(archive().wstring(), destination, temp());
    }

    scratch_folder scratch_;
};

// The usual entries: a file, a file in a folder, a folder entry.
const std::vector<zip_entry> small_tree = {
    {.name = "a.txt", .data = "alpha"}, {.name = "d/b.txt", .data = "beta"}, {.name = "e/", .data = ""}};
const std::vector<std::string> small_tree_made = {"a.txt", "d/", "d/b.txt", "e/"};

TEST_F(PathForm, DestinationsOf300And1200Characters)
{
    for (const size_t length : {300u, 1200u}) {
        const std::wstring destination = path_of_length(scratch_.path().wstring() + L"\\dest", length);
        ASSERT_EQ(destination.size(), length);

        const recorded_run run = extract(small_tree, destination);

        EXPECT_EQ(run.result, 0) << length;
        EXPECT_EQ(run.failures, std::vector<std::wstring>{}) << length;
        expect_windows_form(run.calls, true);
        EXPECT_EQ(long_tree_of(destination), small_tree_made) << length;
        EXPECT_EQ(read_long_file(fs::path(destination) / "d" / "b.txt"), "beta") << length;
        remove_tree(scratch_ / "dest");
    }
}

TEST_F(PathForm, EntryPathsPast260And1000Characters)
{
    const std::wstring destination = (scratch_ / "dest").wstring();
    // One folder of 200 and a file of 100: past 260 in two components.
    const std::string past_260 = std::string(200, 'p') + "/" + std::string(100, 'f') + ".txt";
    // Twelve folders of 90: past 1,000, a folder entry and a file in it.
    std::string deep;
    for (char level = 'a'; level < 'a' + 12; ++level)
        deep += std::string(89, level) + "1/";
    ASSERT_GT(destination.size() + deep.size(), 1000u);

    const recorded_run run = extract({{.name = past_260, .data = "past 260"},
                                      {.name = deep, .data = ""},
                                      {.name = deep + "deepest.txt", .data = "past 1000"}},
                                     destination);

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failures, std::vector<std::wstring>{});
    expect_windows_form(run.calls, true);
    EXPECT_EQ(read_long_file(scratch_ / "dest" / past_260), "past 260");
    EXPECT_EQ(read_long_file(scratch_ / "dest" / (deep + "deepest.txt")), "past 1000");
    EXPECT_EQ(long_tree_of(scratch_ / "dest").size(), 2u + 12u + 1u);
}

TEST_F(PathForm, ArchiveAtA300CharacterPath)
{
    const std::wstring folder = path_of_length(scratch_.path().wstring() + L"\\archive", 290);
    fs::create_directories(folder);
    const fs::path far_archive = fs::path(folder) / "far.zip";
    ASSERT_GE(far_archive.wstring().size(), 297u);
    write_file(far_archive, build_zip(small_tree));

    const recorded_run run = run_recorded(far_archive.wstring(), (scratch_ / "dest").wstring(), temp());

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failures, std::vector<std::wstring>{});
    expect_windows_form(run.calls, true);
    const auto opened = std::find_if(run.calls.begin(), run.calls.end(), [&](const path_call& call) {
        return call.call == "CreateFileW" && call.path == L"\\\\?\\" + far_archive.wstring();
    });
    EXPECT_NE(opened, run.calls.end()) << "the archive opened by its whole path in the form";
    EXPECT_EQ(long_tree_of(scratch_ / "dest"), small_tree_made);
}

TEST_F(PathForm, TemporaryFolderPast260CharactersStillGetsTheLog)
{
    const std::wstring long_temp = path_of_length(scratch_.path().wstring() + L"\\temp", 300);
    fs::create_directories(long_temp);
    write_file(archive(), build_zip({{.name = "x/../../outside.txt", .data = "refused"}}));

    const recorded_run run = run_recorded(archive().wstring(), (scratch_ / "dest").wstring(), long_temp);

    EXPECT_EQ(run.result, 1603);
    EXPECT_EQ(run.failures,
              (std::vector<std::wstring>{create_file_failed,
                                         reason_record(L"x/../../outside.txt",
                                                       L"its \"..\" components lead out of the destination folder")}))
        << "the log, read from the long folder";
    expect_windows_form(run.calls, true);
    const std::wstring log_path = L"\\\\?\\" + long_temp + L"\\ZemraUnzip.log";
    const auto opens_log = [&](const path_call& call) { return call.call == "CreateFileW" && call.path == log_path; };
    EXPECT_TRUE(std::any_of(run.calls.begin(), run.calls.end(), opens_log));
}

// A relative destination, and one written with "/", are made full first.
TEST_F(PathForm, RelativeAndSlashedDestinations)
{
    const fs::path previous = fs::current_path();
    fs::current_path(scratch_.path());
    const recorded_run relative = extract(small_tree, L"rel\\dest");
    fs::current_path(previous);
    EXPECT_EQ(relative.result, 0);
    expect_windows_form(relative.calls, false);
    EXPECT_EQ(long_tree_of(scratch_ / "rel" / "dest"), small_tree_made);

    std::wstring slashed = (scratch_ / "slashed" / "dest").wstring();
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    const recorded_run run = extract(small_tree, slashed + L"/");
    EXPECT_EQ(run.result, 0);
    expect_windows_form(run.calls, false);
    EXPECT_EQ(long_tree_of(scratch_ / "slashed" / "dest"), small_tree_made);
}

// The components of every path handed to a call.
std::vector<std::wstring> components_of(const std::wstring& path)
{
    std::vector<std::wstring> components;
    for (size_t start = 0;;) {
        const size_t end = path.find(L'\\', start);
        components.push_back(path.substr(start, end - start));
        if (end == std::wstring::npos)
            return components;
        start = end + 1;
    }
}

std::wstring without_trailing_dots_and_spaces(std::wstring name)
{
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    return name;
}

// text as the run log shows it: each C0 control character as its control
// picture.
std::wstring shown_in_log(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= 0x01 && c <= 0x1F)
            c = static_cast<wchar_t>(0x2400 + c);
    return text;
}

// The reason given for refusing component by rule: a device name, a
// character (refused, its code point) or only dots and spaces.
enum class name_rule { device, character, dots };

std::wstring refusal_reason(const std::wstring& component, name_rule rule, wchar_t refused, const char* code_point)
{
    const std::wstring shown = L"\"" + shown_in_log(component) + L"\"";
    switch (rule) {
    case name_rule::device:
        return shown + L" is a device name that Windows reserves";
    case name_rule::character:
        return shown + L" holds \"" + shown_in_log(std::wstring(1, refused)) + L"\" (U+" + widen(code_point) +
               L"), which Windows refuses in a name";
    case name_rule::dots:
        return shown + L" is nothing but dots and spaces, which Windows drops";
    }
    return {};
}

// Each kind of name that Windows' rules refuse, between two plain entries:
// the run stops there with the line of a file or of its folder, and the
// reason record that names the entry, the component and the rule it
// breaks; nothing of that name is made, and it never reaches a Windows
// call.
TEST_F(PathForm, RefusedNamesStopTheRunBeforeAnyCall)
{
    enum class line { file, parent, folder };
    using enum name_rule;
    const struct {
        std::string entry;     // as stored (UTF-8, flag bit 11)
        std::wstring refused;  // the component refused
        line kind;
        name_rule rule;
        wchar_t character = 0;      // the character refused
        const char* code_point = ""; // its code point
    } cases[] = {
        {"CON", L"CON", line::file, device},
        {"nul.txt", L"nul.txt", line::file, device},
        {"COM1.log", L"COM1.log", line::file, device},
        {"LPT1", L"LPT1", line::file, device},
        {"aux.c", L"aux.c", line::file, device},
        {"CONIN$", L"CONIN$", line::file, device},
        {"conout$.txt", L"conout$.txt", line::file, device},
        {"nul .txt", L"nul .txt", line::file, device},
        {"prn.x.y", L"prn.x.y", line::file, device},
        {"COM\xc2\xb9.txt", L"COM\u00B9.txt", line::file, device},
        {"lpt\xc2\xb3", L"lpt\u00B3", line::file, device},
        {"f.txt:hidden", L"f.txt:hidden", line::file, character, L':', "003A"},
        {"g::$DATA", L"g::$DATA", line::file, character, L':', "003A"},
        {"a<b.txt", L"a<b.txt", line::file, character, L'<', "003C"},
        {"a>b.txt", L"a>b.txt", line::file, character, L'>', "003E"},
        {"d\"q.txt", L"d\"q.txt", line::file, character, L'"', "0022"},
        {"p|i.txt", L"p|i.txt", line::file, character, L'|', "007C"},
        {"q?.txt", L"q?.txt", line::file, character, L'?', "003F"},
        {"s*.txt", L"s*.txt", line::file, character, L'*', "002A"},
        {"c\x01.txt", L"c\x01.txt", line::file, character, L'\x01', "0001"},
        {"tab\there.txt", L"tab\there.txt", line::file, character, L'\t', "0009"},
        {"unit\x1f.txt", L"unit\x1f.txt", line::file, character, L'\x1f', "001F"},
        {"sub/...", L"...", line::file, dots},
        {"sub/ . ", L" . ", line::file, dots},
        {"CON/x.txt", L"CON", line::parent, device},
        {"a/q?/x.txt", L"q?", line::parent, character, L'?', "003F"},
        {"lpt1.d/x.txt", L"lpt1.d", line::parent, device},
        {"s:t/x.txt", L"s:t", line::parent, character, L':', "003A"},
        {"CON/", L"CON", line::folder, device},
        {"a/nul.txt/", L"nul.txt", line::folder, device},
        {"a/.../", L"...", line::folder, dots},
    };
    const std::wstring destination = (scratch_ / "dest").wstring();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const recorded_run run = extract({{.name = "first.txt", .data = "first"},
                                          {.name = c.entry, .data = c.kind == line::folder ? "" : "x",
                                           .flag = 1u << 11},
                                          {.name = "later.txt", .data = "later"}},
                                         destination);

        std::wstring shown = destination + L"\\" + widen(c.entry);
        std::replace(shown.begin(), shown.end(), L'/', L'\\');
        const std::wstring expected = c.kind == line::file ? create_file_failed
                                      : c.kind == line::folder
                                          ? L"Error: Failed to create directory: " + shown + L" "
                                          : L"Error: Failed to create parent directory: " +
                                                shown.substr(0, shown.rfind(L'\\')) + L" ";
        EXPECT_EQ(run.result, 1603);
        EXPECT_EQ(run.failures,
                  (std::vector<std::wstring>{
                      expected, reason_record(shown_in_log(from_utf8(c.entry)),
                                              refusal_reason(c.refused, c.rule, c.character, c.code_point))}));
        EXPECT_EQ(long_tree_of(destination), std::vector<std::string>{}) << "first.txt taken back";
        expect_windows_form(run.calls, false);
        const std::wstring trimmed = without_trailing_dots_and_spaces(c.refused);
        for (const path_call& call : run.calls)
            for (const std::wstring& component : components_of(call.path))
                EXPECT_TRUE(component != c.refused && (trimmed.empty() || component != trimmed))
                    << call.call << " got " << testing::PrintToString(call.path);
        remove_tree(destination);
    }
}

// Names that only look like refused ones are extracted exactly; trailing
// dots and spaces are dropped from a name, as Windows drops them.
TEST_F(PathForm, LookAlikesAreExtractedExactly)
{
    const struct {
        std::string entry;
        std::string made; // as it lands, in UTF-8
    } cases[] = {
        {"CONSOLE.txt", "CONSOLE.txt"}, {"nullable.c", "nullable.c"}, {"COM10.txt", "COM10.txt"},
        {"LPT10", "LPT10"}, {"con_x", "con_x"}, {"COM0.txt", "COM0.txt"}, {"xnul.txt", "xnul.txt"},
        {"auxiliary/aux_file", "auxiliary/aux_file"},
        {"full\xef\xbc\x9a" "colon.txt", "full\xef\xbc\x9a" "colon.txt"}, // U+FF1A FULLWIDTH COLON
        {"ask\xef\xbc\x9f.txt", "ask\xef\xbc\x9f.txt"},                     // U+FF1F FULLWIDTH QUESTION MARK
        {"pic\xe2\x90\x81.txt", "pic\xe2\x90\x81.txt"},                     // U+2401, a control's picture
        {"COM\xe2\x81\xb4.txt", "COM\xe2\x81\xb4.txt"},                     // U+2074 SUPERSCRIPT FOUR
        {".hidden", ".hidden"},
        {"readme.", "readme"},
        {"notes .txt. ", "notes .txt"},
        {"dots../inner.txt", "dots/inner.txt"},
    };
    std::vector<zip_entry> entries;
    for (const auto& c : cases)
        entries.push_back({.name = c.entry, .data = "data of " + c.entry, .flag = 1u << 11});
    const std::wstring destination = (scratch_ / "dest").wstring();

    const recorded_run run = extract(entries, destination);

    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failures, std::vector<std::wstring>{});
    expect_windows_form(run.calls, false);
    std::vector<std::string> expected = {"auxiliary/", "dots/"};
    for (const auto& c : cases) {
        expected.push_back(c.made);
        const std::u8string made(c.made.begin(), c.made.end());
        EXPECT_EQ(read_long_file(scratch_ / "dest" / fs::path(made)), "data of " + c.entry) << c.entry;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(long_tree_of(destination), expected);
    for (const path_call& call : run.calls)
        for (const std::wstring& component : components_of(call.path))
            EXPECT_TRUE(component.empty() || component == without_trailing_dots_and_spaces(component) ||
                        component == L"." || component == L"..")
                << call.call << " got a name ending in a dot or a space: " << testing::PrintToString(call.path);
}

} // namespace
} // namespace zemra::test
