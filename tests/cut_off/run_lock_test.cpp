// The destination folder's lock: one name for every spelling of a folder
// and different names for different folders; a second taker waits, says
// so and goes on, or gives up past its bound having changed nothing; a
// lock whose holder died is taken; and in a whole run the lock is taken
// before the first change and released after the last, never in the
// namespace of Windows Installer's own mutex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "expected_lines.h"
#include "extract/extraction_run.h"
#include "extract/place/destination_path.h"
#include "extract/run_lock.h"
#include "tool_harness.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The lock's name for a destination folder as an installer may spell it.
std::wstring lock_name_of(const std::wstring& spelling)
{
    return run_lock_name(destination_folder_form(spelling));
}

std::wstring upper(std::wstring text)
{
    for (wchar_t& unit : text)
        unit = static_cast<wchar_t>(std::towupper(unit));
    return text;
}

// The folder's 8.3 short name, where the file system gives one that differs.
std::wstring short_name_of(const std::wstring& path)
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length > 0 && length < buffer.size() ? length : 0);
    return buffer;
}

TEST(LockName, OneForEverySpellingOfAFolder)
{
    scratch_folder scratch;
    const fs::path folder = scratch / "Install Folder With A Long Name";
    fs::create_directories(folder / "sub");
    const std::wstring plain = folder.wstring();
    const std::wstring name = lock_name_of(plain);
    std::vector<std::pair<std::string, std::wstring>> spellings = {
        {"upper case", upper(plain)},
        {"trailing backslash", plain + L"\\"},
        {"\".\" and \"..\"", plain + L"\\.\\sub\\..\\"},
        {"the \\\\?\\ form", L"\\\\?\\" + plain},
        {"slashes", fs::path(plain).generic_wstring()},
    };
    if (const std::wstring short_name = short_name_of(plain); !short_name.empty() && short_name != plain)
        spellings.push_back({"8.3 short name", short_name});
    else
        std::printf("no short name differs here: that spelling is not checked\n");
    for (const auto& [what, spelling] : spellings)
        EXPECT_EQ(lock_name_of(spelling), name) << what << ": " << fs::path(spelling).string();

    // A folder not made yet: its nearest folder and its name in any case.
    const std::wstring not_made = lock_name_of(plain + L"\\New Folder\\Deeper");
    EXPECT_EQ(lock_name_of(upper(plain) + L"\\new folder\\DEEPER\\"), not_made);
    EXPECT_EQ(lock_name_of(L"\\\\?\\" + plain + L"\\NEW FOLDER\\deeper"), not_made);
    EXPECT_NE(not_made, name);
    // ... and the same once another run has made it, one folder at a time.
    fs::create_directory(folder / "New Folder");
    EXPECT_EQ(lock_name_of(plain + L"\\New Folder\\Deeper"), not_made) << "its parent made since";
    fs::create_directory(folder / "New Folder" / "Deeper");
    EXPECT_EQ(lock_name_of(plain + L"\\New Folder\\Deeper"), not_made) << "made since";

    // A link on the way (made on the Linux side, as Wine shows one).
    const fs::path links = windows_path_of(LINKS_FOLDER);
    EXPECT_EQ(lock_name_of((links / "alias").wstring()), lock_name_of((links / "real").wstring()));
    EXPECT_EQ(lock_name_of((links / "alias" / "Not Made").wstring()),
              lock_name_of((links / "REAL" / "not made").wstring()));
}

TEST(LockName, DiffersBetweenFolders)
{
    scratch_folder scratch;
    fs::create_directories(scratch / "one");
    fs::create_directories(scratch / "two");
    const std::vector<std::wstring> folders = {(scratch / "one").wstring(), (scratch / "two").wstring(),
                                               (scratch / "one" / "new").wstring(),
                                               (scratch / "one" / "new2").wstring(),
                                               (scratch / "two" / "new").wstring(), scratch.path().wstring()};
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (std::size_t j = i + 1; j < folders.size(); ++j)
            EXPECT_NE(lock_name_of(folders[i]), lock_name_of(folders[j]))
                << fs::path(folders[i]).string() << " and " << fs::path(folders[j]).string();
}

// Another run holding a folder's lock, on a thread of its own (a mutex is
// owned by a thread): it takes the lock, lets the test know, holds it until
// told to let go, and then releases it or, when it is to die holding it,
// ends without releasing.
class lock_holder {
public:
    lock_holder(const std::wstring& name, bool dies_holding)
        : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = std::thread([this, name, dies_holding] {
            const unique_object mutex(CreateMutexW(nullptr, TRUE, (L"Global\\" + name).c_str()));
            SetEvent(ready_.get());
            WaitForSingleObject(done_.get(), INFINITE);
            if (!dies_holding)
                ReleaseMutex(mutex.get());
        });
        WaitForSingleObject(ready_.get(), INFINITE);
    }
    ~lock_holder() { let_go(); }

    void let_go()
    {
        SetEvent(done_.get());
        if (thread_.joinable())
            thread_.join();
    }

    // Lets go after delay_ms, from another thread.
    std::thread let_go_after(DWORD delay_ms)
    {
        return std::thread([this, delay_ms] {
            Sleep(delay_ms);
            SetEvent(done_.get());
        });
    }

private:
    unique_object ready_;
    unique_object done_;
    std::thread thread_;
};

// The records the run log holds in folder.
std::vector<std::wstring> records_in(const fs::path& folder)
{
    return fs::exists(folder / "ZemraUnzip.log") ? log_records(read_file(folder / "ZemraUnzip.log"))
                                                 : std::vector<std::wstring>{};
}

// A scratch folder that is the run log's temporary folder too, and a
// destination folder in it.
struct logged_scratch {
    scratch_folder folder;
    environment_setting tmp{L"TMP", folder.path().wstring()};
    environment_setting temp{L"TEMP", folder.path().wstring()};
    std::wstring dest = (folder / "dest").wstring();
};

TEST(LockWait, WaitsForTheOtherRunAndSaysWhenItGoesOn)
{
    const logged_scratch scratch;
    const std::wstring& dest = scratch.dest;
    lock_holder holder(lock_name_of(dest), false);
    std::thread letting_go = holder.let_go_after(700);
    const ULONGLONG started = GetTickCount64();
    {
        run_lock lock;
        EXPECT_TRUE(lock.take(destination_folder_form(dest), dest, 20000));
        EXPECT_GE(GetTickCount64() - started, 600u);
    }
    letting_go.join();
    const std::vector<std::wstring> records = records_in(scratch.folder.path());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], L"Info: Another run is extracting into " + dest +
                              L"; waiting for it to end, for at most 20 seconds ");
    EXPECT_TRUE(records[1].starts_with(L"Info: Waited ") &&
                records[1].ends_with(L" ms for the other run into " + dest + L"; going on "))
        << fs::path(records[1]).string();
}

TEST(LockWait, PastTheBoundFailsWithItsReason)
{
    const logged_scratch scratch;
    const std::wstring& dest = scratch.dest;
    lock_holder holder(lock_name_of(dest), false);
    run_lock lock;
    EXPECT_FALSE(lock.take(destination_folder_form(dest), dest, 2000));
    EXPECT_EQ(records_in(scratch.folder.path()),
              (std::vector<std::wstring>{
                  L"Info: Another run is extracting into " + dest + L"; waiting for it to end, for at most 2 seconds ",
                  L"Error: Another run is extracting into " + dest + L" ",
                  reason_record(dest, L"another run still held the folder's lock after 2 seconds; nothing was "
                                      L"changed")}));
}

TEST(LockWait, LockOfARunThatDiedIsTaken)
{
    const logged_scratch scratch;
    const std::wstring& dest = scratch.dest;
    lock_holder holder(lock_name_of(dest), true);
    holder.let_go(); // its thread ends owning the lock
    run_lock lock;
    EXPECT_TRUE(lock.take(destination_folder_form(dest), dest, 2000));
    EXPECT_EQ(records_in(scratch.folder.path()), std::vector<std::wstring>{}) << "no wait for a lock nobody holds";
}

// Records every path call of this process, in order, and fails the ones
// that fail says to fail with the error it gives.
class recorded_calls final : public path_call_observer {
public:
    struct call {
        std::string name;
        std::wstring path;
    };
    using rule = std::function<DWORD(std::string_view call, std::wstring_view path)>;

    explicit recorded_calls(rule fail = {}) : fail_(std::move(fail)) {}

    DWORD before_call(std::string_view name, std::wstring_view path) override
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back({std::string(name), std::wstring(path)});
        return fail_ ? fail_(name, path) : ERROR_SUCCESS;
    }

    DWORD before_object_call(std::string_view name, std::wstring_view object) override
    {
        return before_call(name, object);
    }

    std::vector<call> calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<call> calls_;
    rule fail_;
};

// Whether a call changes something beneath the folder whose Windows form is
// dest_form: making, moving or removing a name, or opening a file below it
// (the lock itself opens only the folder or one above it).
bool changes_beneath(const recorded_calls::call& call, const std::wstring& dest_form)
{
    const bool beneath = call.path.size() > dest_form.size() + 1 &&
                         CompareStringOrdinal(call.path.c_str(), static_cast<int>(dest_form.size()),
                                              dest_form.c_str(), static_cast<int>(dest_form.size()),
                                              TRUE) == CSTR_EQUAL &&
                         call.path[dest_form.size()] == L'\\';
    return (beneath && call.name == "CreateFileW") ||
           ((beneath || call.path == dest_form) &&
            (call.name == "CreateDirectoryW" || call.name == "MoveFileExW" || call.name == "DeleteFileW" ||
             call.name == "RemoveDirectoryW"));
}

struct lock_call_case {
    const char* what;
    bool earlier_version;    // the folder holds an earlier version: the run replaces files
    bool fails;              // the last entry's CRC-32 is wrong: the run is undone
    DWORD global_refused;    // the error the shared namespace answers with, or ERROR_SUCCESS
    DWORD local_refused;     // the same for the session's namespace
};

TEST(LockCalls, TakenBeforeTheFirstChangeAndReleasedAfterTheLast)
{
    const lock_call_case cases[] = {
        {"a fresh run into a folder not made yet", false, false, ERROR_SUCCESS, ERROR_SUCCESS},
        {"an update that succeeds", true, false, ERROR_SUCCESS, ERROR_SUCCESS},
        {"an update that fails and is undone", true, true, ERROR_SUCCESS, ERROR_SUCCESS},
        {"the shared namespace refused", true, false, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {"both namespaces refused", true, false, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE},
    };
    for (const lock_call_case& test : cases) {
        SCOPED_TRACE(test.what);
        scratch_folder scratch;
        const fs::path dest = scratch / "app" / "dest";
        fs::create_directories(scratch / "app");
        std::vector<zip_entry> entries;
        for (const char* name : {"a.txt", "lib/b.txt", "lib/c.txt"}) {
            if (test.earlier_version)
                write_earlier_file(dest / name, "version 1");
            entries.push_back({.name = name, .data = "version 2"});
        }
        entries.push_back({.name = "last.txt", .data = "last", .crc = test.fails ? std::optional<std::uint32_t>(1)
                                                                                 : std::nullopt});
        const fs::path outside = scratch / "outside";
        fs::create_directories(outside);
        write_file(outside / "a.zip", build_zip(entries));
        const std::vector<std::string> before = state_of(scratch.path() / "app");
        const environment_setting tmp(L"TMP", outside.wstring());
        const environment_setting temp(L"TEMP", outside.wstring());

        recorded_calls recorder([&](std::string_view call, std::wstring_view name) {
            if (call != "CreateMutexExW")
                return DWORD{ERROR_SUCCESS};
            return name.starts_with(L"Global\\") ? test.global_refused : test.local_refused;
        });
        set_path_call_observer(&recorder);
        const int result = run_extraction((outside / "a.zip").wstring(), dest.wstring());
        set_path_call_observer(nullptr);
        const std::vector<recorded_calls::call> calls = recorder.calls();
        const std::vector<std::wstring> records = records_in(outside);
        const std::wstring dest_form = destination_folder_form(dest.wstring());
        const std::wstring shown = dest.wstring();

        for (const recorded_calls::call& call : calls)
            EXPECT_EQ(call.path.find(L"_MSIExecute"), std::wstring::npos) << "Windows Installer's own mutex";
        std::ptrdiff_t first_change = -1;
        std::ptrdiff_t last_change = -1;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            if (changes_beneath(calls[index], dest_form)) {
                if (first_change < 0)
                    first_change = static_cast<std::ptrdiff_t>(index);
                last_change = static_cast<std::ptrdiff_t>(index);
            }
        }
        const auto find_call = [&](const char* name) {
            for (std::size_t index = 0; index < calls.size(); ++index)
                if (calls[index].name == name)
                    return static_cast<std::ptrdiff_t>(index);
            return std::ptrdiff_t{-1};
        };
        const std::ptrdiff_t waited = find_call("WaitForSingleObject");
        const std::ptrdiff_t released = find_call("ReleaseMutex");

        if (test.local_refused != ERROR_SUCCESS) {
            EXPECT_EQ(result, 1603);
            EXPECT_EQ(first_change, -1) << "a run without its lock changes nothing";
            EXPECT_EQ(waited, -1);
            EXPECT_EQ(state_of(scratch.path() / "app"), before);
            ASSERT_GE(records.size(), 2u);
            EXPECT_EQ(records[records.size() - 2],
                      L"Error: Failed to take the lock of the destination folder " + shown + L" ");
            EXPECT_EQ(records.back(), reason_record(shown, windows_reason(ERROR_INVALID_HANDLE)));
            continue;
        }
        EXPECT_EQ(result, test.fails ? 1603 : 0);
        ASSERT_GE(first_change, 0);
        ASSERT_GE(waited, 0);
        ASSERT_GE(released, 0);
        EXPECT_LT(waited, first_change) << "the lock is taken before the first change";
        EXPECT_GT(released, last_change) << "the lock is released after the last change";
        const std::wstring expected_namespace = test.global_refused != ERROR_SUCCESS ? L"Local\\" : L"Global\\";
        EXPECT_TRUE(calls[static_cast<std::size_t>(waited)].path.starts_with(expected_namespace + L"ZemraUnzip-"));
        EXPECT_EQ(calls[static_cast<std::size_t>(released)].path, calls[static_cast<std::size_t>(waited)].path);
        const std::wstring session_only = L"Info: The lock of " + shown +
                                          L" holds only in this session, since the shared one is refused: " +
                                          windows_reason(ERROR_ACCESS_DENIED) + L" ";
        EXPECT_EQ(std::count(records.begin(), records.end(), session_only),
                  test.global_refused != ERROR_SUCCESS ? 1 : 0);
    }
}

} // namespace
} // namespace zemra::test
