// Who owns a cut-off run's folder decides whether the next run acts on it,
// seen through the owner seam in this process (run_extraction called
// directly), since under Wine every file has the one owner. A folder, list
// or GROUP folder of another account moves nothing, and a finished run's
// list of another account removes nothing; nor does a folder with a copy
// another account dropped into one of its slots. A copy of Windows' own
// accounts goes back. Where the owner cannot be read, nothing moves. Each
// folder left has one record saying why, and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "extract/extraction_run.h"
#include "tool_harness.h"
#include "win/file_owner.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

const std::wstring list_heading = L"Each line: a copy in this folder, a tab, the file it was.";

// A SID's bytes, NT authority (5), from its sub-authorities.
sid_bytes nt_sid(std::initializer_list<std::uint32_t> parts)
{
    sid_bytes sid{1, static_cast<unsigned char>(parts.size()), 0, 0, 0, 0, 0, 5};
    for (const std::uint32_t part : parts)
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back(static_cast<unsigned char>(part >> shift));
    return sid;
}

const sid_bytes another_user = nt_sid({21, 1111, 2222, 3333, 1001});
const sid_bytes trusted_installer = nt_sid({80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464});
const sid_bytes local_system = nt_sid({18});

std::wstring lower(std::wstring text)
{
    for (wchar_t& unit : text)
        unit = static_cast<wchar_t>(std::towlower(unit));
    return text;
}

// Gives the object at one path, beneath the destination folder, the owner
// the case asks for; every other owner stays as Windows gave it.
class owner_faker : public owner_observer {
public:
    owner_faker(std::wstring path_end, sid_bytes owner) : path_end_(lower(std::move(path_end))), owner_(owner) {}

    std::optional<sid_bytes> owner_seen(HANDLE handle, std::optional<sid_bytes> owner) override
    {
        std::wstring path(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        path.resize(length < path.size() ? length : 0);
        ++seen_;
        if (!path_end_.empty() && lower(path).ends_with(path_end_))
            return owner_;
        return owner;
    }

    int seen() const noexcept { return seen_; }

private:
    std::wstring path_end_;
    sid_bytes owner_;
    int seen_ = 0;
};

struct owner_case {
    const char* what;
    const wchar_t* foreign; // the path beneath the destination folder whose owner is faked; empty: none
    sid_bytes owner;        // the owner it is given
    bool calls_missing;     // the ntdll calls look missing
    bool committed;         // the list ends with the commit mark
    const wchar_t* reason;  // the left record's reason, %s being the path; nullptr: put back
};

// dest holds an installed lib\core.dll and a.txt that a cut-off run left
// half written, and that run's folder: its list names both, with a copy of
// each (core.dll's in a slot listed ahead, as another user could fill).
TEST(CutOffRunOwner, OnlyTheRunsOwnFolderIsPutBack)
{
    const std::wstring folder_name = L".~zemra-00112233445566ff";
    const owner_case cases[] = {
        {"all the run's own", L"", {}, false, false, nullptr},
        {"a copy of TrustedInstaller's", L"\\0\\1", trusted_installer, false, false, nullptr},
        {"a folder of LocalSystem's (a deferred action, cut off)", L"", local_system, false, false, nullptr},
        {"a list of LocalSystem's", L"\\set-aside.txt", local_system, false, false, nullptr},
        {"a planted folder", L"", another_user, false, false,
         L"%s is owned by an account other than this run's and Windows' own, and nothing another account could "
         L"have made is moved"},
        {"a planted list", L"\\set-aside.txt", another_user, false, false,
         L"%s is owned by an account other than this run's and Windows' own, and nothing another account could "
         L"have made is moved"},
        {"a planted list with the commit mark", L"\\set-aside.txt", another_user, false, true,
         L"%s is owned by an account other than this run's and Windows' own, and nothing another account could "
         L"have made is moved"},
        {"a GROUP folder of another account", L"\\0", another_user, false, false,
         L"%s is owned by an account other than this run's and Windows' own, and nothing another account could "
         L"have made is moved"},
        {"a copy dropped into a listed slot", L"\\0\\1", another_user, false, false,
         L"%s is owned by an account other than this run's and Windows' own, and nothing another account could "
         L"have made is moved"},
        {"the ntdll calls missing", L"", {}, true, false,
         L"the owner of %s cannot be read, and nothing another account could have made is moved"},
    };
    for (const owner_case& test : cases) {
        SCOPED_TRACE(test.what);
        scratch_folder scratch;
        const fs::path dest = scratch / "app";
        const fs::path folder = dest / folder_name;
        write_earlier_file(dest / "a.txt", "half written a");
        write_earlier_file(dest / "lib" / "core.dll", "the installed core");
        fs::create_directories(folder / "0");
        write_file(folder / "0" / "0", "version 1 of a");
        write_file(folder / "0" / "1", "another core");
        std::wstring list = L"\ufeff" + list_heading + L"\r\n";
        list += L"0\\0\t" + (dest / "a.txt").wstring() + L"\r\n";
        list += L"0\\1\t" + (dest / "lib" / "core.dll").wstring() + L"\r\n";
        if (test.committed)
            list += L"Committed: every new file is on the disk; these copies may be removed.\r\n";
        write_file(folder / "set-aside.txt", std::string(reinterpret_cast<const char*>(list.data()), list.size() * 2));
        const fs::path outside = scratch / "outside";
        fs::create_directories(outside);
        write_file(outside / "a.zip", build_zip({{.name = "new.txt", .data = "new"}}));
        const environment_setting tmp(L"TMP", outside.wstring());
        const environment_setting temp(L"TEMP", outside.wstring());

        const bool faked = !test.owner.empty();
        owner_faker faker(faked ? folder_name + test.foreign : L"", test.owner);
        set_owner_observer(&faker, test.calls_missing);
        const int result = run_extraction((outside / "a.zip").wstring(), dest.wstring());
        set_owner_observer(nullptr, false);

        EXPECT_EQ(result, 0) << "an untrusted folder is not the run's business";
        EXPECT_EQ(read_file(dest / "new.txt"), "new");
        const std::vector<std::wstring> records = log_records(read_file(outside / "ZemraUnzip.log"));
        const auto count_of = [&](const std::wstring& record) {
            return std::count(records.begin(), records.end(), record);
        };
        if (test.reason == nullptr) {
            EXPECT_EQ(read_file(dest / "a.txt"), "version 1 of a");
            EXPECT_EQ(read_file(dest / "lib" / "core.dll"), "another core");
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_EQ(count_of(L"Info: Put back 2 earlier files from " + folder.wstring() +
                               L", left by a run cut off part-way "),
                      1);
            EXPECT_GE(faker.seen(), 4) << "the folder, the list, the GROUP folder and each copy";
            continue;
        }
        EXPECT_EQ(read_file(dest / "a.txt"), "half written a") << "nothing of the folder is moved";
        EXPECT_EQ(read_file(dest / "lib" / "core.dll"), "the installed core");
        EXPECT_EQ(read_file(folder / "0" / "0"), "version 1 of a");
        EXPECT_EQ(read_file(folder / "0" / "1"), "another core");
        EXPECT_TRUE(fs::exists(folder / "set-aside.txt")) << "the folder stays for a person";
        std::wstring reason = test.reason;
        reason.replace(reason.find(L"%s"), 2, (folder.wstring() + test.foreign));
        EXPECT_EQ(count_of(L"Info: Left " + folder.wstring() + L" as it is: " + reason + L" "), 1);
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const std::wstring& record) {
                                    return record.starts_with(L"Info: Put back ") ||
                                           record.starts_with(L"Info: Removed ");
                                }),
                  0);
    }
}

} // namespace
} // namespace zemra::test
