// The pieces an entry's place is decided with, before anything reaches
// Windows: Windows' rules for a name, the "\\?\" form of a full path, and
// the entry's place beneath the destination folder, and which next place
// the set-aside thread may take beside the current one. What reaches
// Windows in a whole run is shown through the path-call seam
// (path_form_test).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "extract/place/destination_path.h"
#include "extract/place/entry_place.h"
#include "extract/place/windows_names.h"
#include "extract/write/aside_ahead.h"
#include "win/windows_path.h"

namespace zemra::test {
namespace {

using namespace std::string_literals;

TEST(WindowsName, RefusesWhatWindowsRefuses)
{
    // A device name is matched on the part before the first dot, with trailing spaces dropped, so
    // "nul .txt" and "Con .tar.gz" are refused as well as the bare names. Superscript one, two and
    // three count as port digits. The s suffix on "nul\0x" keeps the embedded null: a plain
    // literal would end there and only test the device "nul" again, not the control character.
    const std::wstring refused[] = {
        // Devices, alone, with an extension, with spaces and dots, any case.
        L"CON", L"con", L"PRN", L"AUX", L"NUL", L"nul.txt", L"nul .txt", L"aux.c", L"prn.x.y", L"CON.",
        L"NUL. . ", L"COM1", L"com9.log", L"LPT1", L"lpt9", L"COM\u00B9", L"com\u00B2.txt", L"LPT\u00B3",
        L"CONIN$", L"conout$.txt", L"Con .tar.gz",
        // A stream, and the characters no name may hold.
        L"f.txt:hidden", L"g::$DATA", L"C:", L"a<b.txt", L"a>b", L"d\"q.txt", L"p|i.txt", L"q?.txt", L"s*.txt",
        L"nul\0x"s, L"a\x01", L"tab\there", L"\x1f", L"line\nbreak",
        // Nothing left once trailing dots and spaces go.
        L"...", L" ", L". .", L"",
    };
    // PrintToString escapes control characters and embedded nulls, so a failing name can be read
    // in the message.
    for (const std::wstring& name : refused)
        EXPECT_EQ(windows_name(name), std::nullopt) << "refused: " << testing::PrintToString(name);
}

TEST(WindowsName, KeepsEveryOtherNameDroppingOnlyTrailingDotsAndSpaces)
{
    // Most of these are near misses of the refusal rules: COM10 has two digits, COM0 and
    // superscript four are not port digits, a leading space keeps " nul" from being a device, and
    // the fullwidth colon and question mark are ordinary characters. Trailing dots and spaces go
    // as one mixed run, so "x. . ." becomes "x", while leading ones stay.
    const struct {
        std::wstring component;
        std::wstring name;
    } cases[] = {
        {L"CONSOLE.txt", L"CONSOLE.txt"}, {L"nullable.c", L"nullable.c"}, {L"COM10.txt", L"COM10.txt"},
        {L"LPT10", L"LPT10"}, {L"con_x", L"con_x"}, {L"COM0", L"COM0"}, {L"LPT\u2074", L"LPT\u2074"},
        {L" nul", L" nul"}, {L"xCON", L"xCON"}, {L"CONIN", L"CONIN"}, {L"COM1x.txt", L"COM1x.txt"},
        {L"\uFF1A\uFF1F", L"\uFF1A\uFF1F"}, {L"\u2400\x7f", L"\u2400\x7f"}, {L".hidden", L".hidden"},
        {L"readme.", L"readme"}, {L"a b ", L"a b"}, {L"x. . .", L"x"}, {L" lead", L" lead"},
        {L"caf\u00e9 \U0001F600", L"caf\u00e9 \U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_name(c.component), std::optional<std::wstring>(c.name))
            << testing::PrintToString(c.component);
}

TEST(WindowsForm, PrefixesFullPathsAndLeavesTheRestAsTheyStand)
{
    // A share's two leading backslashes give way to the UNC prefix. The last four paths stay bare:
    // "relative\x", "C:x" and "\x" still depend on a current folder or drive, which Windows does
    // not resolve behind "\\?\".
    const struct {
        std::wstring path;
        std::wstring form;
    } cases[] = {
        {L"C:\\App\\x.txt", L"\\\\?\\C:\\App\\x.txt"},
        {L"z:\\", L"\\\\?\\z:\\"},
        {L"\\\\server\\share\\App", L"\\\\?\\UNC\\server\\share\\App"},
        {L"\\\\?\\C:\\App", L"\\\\?\\C:\\App"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
        {L"relative\\x", L"relative\\x"},
        {L"C:x", L"C:x"},
        {L"\\x", L"\\x"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_form(c.path), c.form) << c.path;
        // Converting twice must change nothing, so code may pass on a path without knowing whether
        // it already has the prefix.
        EXPECT_EQ(windows_form(windows_form(c.path)), c.form) << "twice: " << c.path;
    }
}

TEST(WindowsForm, MadeFullFirst)
{
    // Windows takes a "\\?\" path literally, so "..", forward slashes and doubled backslashes must
    // be resolved before the prefix goes on: here ".." removes App.
    EXPECT_EQ(windows_form_of(L"C:\\App\\..\\Other/x\\\\y"), L"\\\\?\\C:\\Other\\x\\y");
    EXPECT_EQ(windows_form_of(L"C:\\Temp\\\\ZemraUnzip.log"), L"\\\\?\\C:\\Temp\\ZemraUnzip.log");
    // The middle of this result is the current folder of the test process, so only the prefix and
    // the tail can be checked.
    const std::wstring relative = windows_form_of(L"rel\\x");
    EXPECT_TRUE(relative.starts_with(L"\\\\?\\") && relative.ends_with(L"\\rel\\x")) << relative;
    // Empty stays empty and does not become the current folder.
    EXPECT_EQ(windows_form_of(L""), L"");
}

TEST(DestinationFolderForm, NoTrailingBackslashButARootsOwn)
{
    EXPECT_EQ(destination_folder_form(L"C:\\App\\"), L"\\\\?\\C:\\App");
    EXPECT_EQ(destination_folder_form(L"C:/App//"), L"\\\\?\\C:\\App");
    // A root keeps its backslash because without it the path would name the drive itself, not its
    // top folder.
    EXPECT_EQ(destination_folder_form(L"C:\\"), L"\\\\?\\C:\\");
    EXPECT_EQ(destination_folder_form(L"\\\\server\\share\\"), L"\\\\?\\UNC\\server\\share");
    EXPECT_EQ(destination_folder_form(L""), L"");
}

TEST(EntryPlace, ComponentsResolvedAndNamedBeneathTheFolder)
{
    // Empty and "." components vanish and ".." cancels the one before it: "a//./b/../c.txt" leaves
    // a, then c.txt. This happens before names are checked, so "CON/../x.txt" is accepted. Dots
    // and spaces are trimmed from each component's end, which keeps the inner space of "notes
    // .txt". Names that come down to nothing, "" and "./", give the destination folder itself.
    const std::wstring folder = L"\\\\?\\C:\\App";
    const struct {
        std::wstring name;
        std::wstring path;
        std::wstring parent; // a file's
    } cases[] = {
        {L"a/b/c.txt", L"\\\\?\\C:\\App\\a\\b\\c.txt", L"\\\\?\\C:\\App\\a\\b"},
        {L"a\\b.txt", L"\\\\?\\C:\\App\\a\\b.txt", L"\\\\?\\C:\\App\\a"},
        {L"top.txt", L"\\\\?\\C:\\App\\top.txt", L"\\\\?\\C:\\App"},
        {L"/x.txt", L"\\\\?\\C:\\App\\x.txt", L"\\\\?\\C:\\App"},
        {L"a//./b/../c.txt", L"\\\\?\\C:\\App\\a\\c.txt", L"\\\\?\\C:\\App\\a"},
        {L"CON/../x.txt", L"\\\\?\\C:\\App\\x.txt", L"\\\\?\\C:\\App"},
        {L"readme. /notes .txt. ", L"\\\\?\\C:\\App\\readme\\notes .txt", L"\\\\?\\C:\\App\\readme"},
        {L"docs/", L"\\\\?\\C:\\App\\docs", L""},
        {L"a/b/../", L"\\\\?\\C:\\App\\a", L""},
        {L"", L"\\\\?\\C:\\App", L""},
        {L"./", L"\\\\?\\C:\\App", L""},
    };
    for (const auto& c : cases) {
        const entry_place place = place_entry(folder, L"C:/App/", c.name);
        EXPECT_EQ(place.refusal, place_refusal::none) << c.name;
        EXPECT_EQ(place.path, c.path) << c.name;
        EXPECT_EQ(place.folder, c.parent) << c.name;
    }
    // Beneath a drive's root, one backslash joins.
    const entry_place in_root = place_entry(L"\\\\?\\C:\\", L"C:\\", L"x/y.txt");
    EXPECT_EQ(in_root.path, L"\\\\?\\C:\\x\\y.txt");
    // The parent of a file directly in the root is the root with its backslash, the same form
    // destination_folder_form gives.
    EXPECT_EQ(place_entry(L"\\\\?\\C:\\", L"C:\\", L"y.txt").folder, L"\\\\?\\C:\\");
}

TEST(EntryPlace, ShowsThePathsAsReceived)
{
    // The shown paths come from the second argument and the raw name, with slashes turned but
    // nothing resolved or trimmed. The joining backslash is added even after a trailing one:
    // "C:\App\" and "a\.\b.\c.txt" meet in a double backslash.
    const entry_place file = place_entry(L"\\\\?\\C:\\App", L"C:/App/", L"a/./b./c.txt");
    EXPECT_EQ(file.shown_path, L"C:\\App\\\\a\\.\\b.\\c.txt");
    EXPECT_EQ(file.shown_folder, L"C:\\App\\\\a\\.\\b.");
    EXPECT_FALSE(file.is_folder);
    // A trailing backslash marks a folder just as a trailing slash does.
    const entry_place folder = place_entry(L"\\\\?\\C:\\App", L"C:/App/", L"d\\");
    EXPECT_EQ(folder.shown_path, L"C:\\App\\\\d\\");
    EXPECT_TRUE(folder.is_folder);
}

TEST(EntryPlace, RefusalsSayWhichLineTheyGet)
{
    // Leaving the folder is judged first, so "CON/../../x" is outside although CON is also a bad
    // name. Otherwise the position decides: the last component of a name without a trailing slash
    // is a file name, and any other is a folder name. "sub/." and "sub/.." therefore lack a file
    // name, and "a/ /" has a folder component that trims to nothing, unlike the skipped empty one
    // in "a//b".
    const struct {
        std::wstring name;
        place_refusal refusal;
    } cases[] = {
        {L"../x.txt", place_refusal::outside},
        {L"a/../../x.txt", place_refusal::outside},
        {L"../d/", place_refusal::outside},
        {L"CON/../../x", place_refusal::outside},
        {L"CON", place_refusal::file_name},
        {L"a/nul.txt", place_refusal::file_name},
        {L"x.txt:stream", place_refusal::file_name},
        {L"a/...", place_refusal::file_name},
        {L".", place_refusal::file_name},
        {L"sub/.", place_refusal::file_name},
        {L"sub/..", place_refusal::file_name},
        {L"CON/x.txt", place_refusal::folder_name},
        {L"a/b?/x.txt", place_refusal::folder_name},
        {L"COM\u00B9/", place_refusal::folder_name},
        {L"a/ /", place_refusal::folder_name},
        {L"a/lpt1.d/b/", place_refusal::folder_name},
    };
    for (const auto& c : cases) {
        const entry_place place = place_entry(L"\\\\?\\C:\\App", L"C:\\App", c.name);
        EXPECT_EQ(place.refusal, c.refusal) << c.name;
        // A refused place carries an empty path, so refusal has to be checked before path is used.
        EXPECT_EQ(place.path, L"") << c.name;
    }
    // The name is valid by itself; the empty folder alone causes this refusal.
    EXPECT_EQ(place_entry(L"", L"", L"x.txt").refusal, place_refusal::outside) << "no folder holds anything";
}

// The set-aside thread never takes the current entry's file under another
// name (its case, a short name), nor a file where the current entry needs
// a folder, nor what the run would not make.
TEST(SetAsideAhead, TakesOnlyAnotherFileThanTheCurrentEntrys)
{
    const std::wstring folder = L"\\\\?\\C:\\App";
    // Folders are compared by whole components: "a" is a textual prefix of "ab/x.txt" but not its
    // parent, so it is taken, while after "a/x.txt" it is not. The short name is tried on both
    // sides, since either entry may be the one that carries it.
    const struct {
        std::wstring current;
        std::wstring next;
        bool taken;
    } cases[] = {
        {L"a/x.txt", L"a/y.txt", true},
        {L"a/x.txt", L"b/x.txt", true},
        {L"a/x.txt", L"a/x.txt.bak", true},
        {L"ab/x.txt", L"a", true},
        {L"a", L"a/x.txt", true}, // beneath a file, nothing to set aside
        {L"a/x.txt", L"a/x.txt", false},
        {L"a/x.txt", L"A/X.TXT", false},
        {L"a/x.txt", L"a", false},
        {L"a/b/x.txt", L"A/B", false},
        {L"a/LONGNA~1.TXT", L"a/longname.txt", false},
        {L"a/longname.txt", L"a/LONGNA~1.TXT", false},
        {L"a/x.txt", L"docs/", false},
        {L"a/x.txt", L"../x.txt", false},
        {L"a/x.txt", L"a/CON", false},
    };
    for (const auto& c : cases) {
        const entry_place current = place_entry(folder, L"C:/App/", c.current);
        const entry_place next = place_entry(folder, L"C:/App/", c.next);
        // The order of the arguments matters, next before current: "a/x.txt" may be taken beside
        // "a", but "a" may not be taken beside "a/x.txt". The next place is passed on even when
        // place_entry refused it, so the function itself must turn down "../x.txt" and "a/CON".
        EXPECT_EQ(may_set_aside_ahead(next, current, folder), c.taken) << c.current.c_str() << " then "
                                                                        << c.next.c_str();
    }
}

} // namespace
} // namespace zemra::test
