// The flushes a whole run asks of Windows, seen through the flush and
// path-call seams in this process (run_extraction called directly), with
// the data-only call made to look present as on Windows 8 and later: one
// data-only flush for each file written, on the closing threads; the list
// of copies flushed before the first copy is moved into the run's folder,
// and a batch of lines at a time; one barrier after the last file's flush,
// then the commit mark's flush, then the first copy's removal; after a
// failed run, the barrier after the last copy is put back. Wine lacks the
// call, so without the seam each file gets FlushFileBuffers instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "extract/extraction_run.h"
#include "tool_harness.h"
#include "win/file_flush.h"
#include "win/path_calls.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// One call the run made: a flush (its kind and the file or folder flushed)
// or a path call (its Windows name and path), with the thread that made it.
struct recorded_call {
    std::string call; // "flush data", "flush whole", "barrier", or the path call's name
    std::wstring path;
    DWORD thread = 0;
};

// The path of what handle is open on, as Windows names it now.
std::wstring path_of_handle(HANDLE handle)
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    path.resize(length < path.size() ? length : 0);
    return path;
}

// Records every flush and every path call of the process, in one order,
// while it lives; fails none.
class call_recorder final : public flush_observer, public path_call_observer {
public:
    explicit call_recorder(bool data_only_present)
    {
        set_flush_observer(this, data_only_present);
        set_path_call_observer(this);
    }
    ~call_recorder() override
    {
        set_path_call_observer(nullptr);
        set_flush_observer(nullptr, false);
    }
    call_recorder(const call_recorder&) = delete;
    call_recorder& operator=(const call_recorder&) = delete;

    void before_flush(flush_call call, HANDLE handle) override
    {
        static constexpr const char* names[] = {"flush data", "flush whole", "barrier"};
        record(names[static_cast<int>(call)], path_of_handle(handle));
    }

    DWORD before_call(std::string_view call, std::wstring_view path) override
    {
        record(std::string(call), std::wstring(path));
        return ERROR_SUCCESS;
    }

    std::vector<recorded_call> calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call, std::wstring path)
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back({std::move(call), std::move(path), GetCurrentThreadId()});
    }

    mutable std::mutex mutex_;
    std::vector<recorded_call> calls_;
};

bool is_list(const recorded_call& call)
{
    return call.path.ends_with(L"\\set-aside.txt");
}

bool in_aside_folder(const std::wstring& path)
{
    return path.find(L"\\.~zemra-") != std::wstring::npos;
}

// Where the first call that matches lies in calls; calls.size() when none
// does.
template <typename Match>
std::size_t first_of(const std::vector<recorded_call>& calls, Match match)
{
    for (std::size_t index = 0; index < calls.size(); ++index)
        if (match(calls[index]))
            return index;
    return calls.size();
}

// Where the last call that matches lies in calls; calls.size() when none
// does.
template <typename Match>
std::size_t last_of(const std::vector<recorded_call>& calls, Match match)
{
    for (std::size_t index = calls.size(); index-- > 0;)
        if (match(calls[index]))
            return index;
    return calls.size();
}

template <typename Match>
std::size_t count_of(const std::vector<recorded_call>& calls, Match match)
{
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), match));
}

auto call_named(const char* name)
{
    return [name](const recorded_call& call) { return call.call == name; };
}

// The move of an earlier file into the run's folder (not a put-back).
bool move_aside(const recorded_call& call)
{
    return call.call == "MoveFileExW" && in_aside_folder(call.path);
}

constexpr std::size_t file_count = 40;

// file_count small files in a few folders and one of several chunks, each
// file's bytes told apart by version.
std::vector<zip_entry> payload(int version, bool last_fails = false)
{
    std::vector<zip_entry> entries;
    for (std::size_t index = 0; index < file_count; ++index) {
        const std::string name = "app/" + std::to_string(index % 4) + "/file" + std::to_string(index) + ".txt";
        entries.push_back({name, name + " version " + std::to_string(version)});
    }
    entries.push_back({"app/large.bin", pseudo_random_bytes(1300 << 10, static_cast<std::uint32_t>(version))});
    if (last_fails) {
        zip_entry failing{"app/last.txt", "the last entry"};
        failing.crc = 0x12345678;
        entries.push_back(failing);
    }
    return entries;
}

class flush_calls : public testing::Test {
protected:
    fs::path archive() const { return scratch_ / "a.zip"; }
    fs::path destination() const { return scratch_ / "dest"; }

    // Writes entries as the archive and runs the extraction in this process
    // with every call recorded; returns the run's result.
    int run(const std::vector<zip_entry>& entries, bool data_only_present)
    {
        write_file(archive(), build_zip(entries));
        const environment_setting tmp(L"TMP", scratch_.path().wstring());
        const environment_setting temp(L"TEMP", scratch_.path().wstring());
        const call_recorder recorder(data_only_present);
        const int result = run_extraction(archive().wstring(), destination().wstring());
        calls_ = recorder.calls();
        return result;
    }

    // The earlier version of the payload, laid out as a run would leave it.
    void lay_out_earlier()
    {
        for (const zip_entry& entry : payload(1)) {
            fs::create_directories((destination() / entry.name).parent_path());
            write_file(destination() / entry.name, entry.data);
        }
    }

    scratch_folder scratch_;
    std::vector<recorded_call> calls_;
};

TEST_F(flush_calls, fresh_run_flushes_each_file_data_only_on_closing_threads_then_one_barrier)
{
    ASSERT_EQ(run(payload(2), true), 0);
    const std::size_t data_flushes = count_of(calls_, call_named("flush data"));
    EXPECT_EQ(data_flushes, file_count + 1);
    EXPECT_EQ(count_of(calls_, call_named("flush whole")), 0u);
    EXPECT_EQ(count_of(calls_, call_named("barrier")), 1u);
    const std::size_t barrier = first_of(calls_, call_named("barrier"));
    EXPECT_LT(last_of(calls_, call_named("flush data")), barrier);
    const DWORD self = GetCurrentThreadId();
    EXPECT_EQ(calls_[barrier].thread, self);
    const auto flushed_here = [self](const recorded_call& call) {
        return call.call == "flush data" && call.thread == self;
    };
    EXPECT_EQ(count_of(calls_, flushed_here), 0u) << "a file's flush was made on the extracting thread";
}

TEST_F(flush_calls, where_the_data_only_call_is_missing_each_file_gets_a_full_flush)
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "NtFlushBuffersFileEx") != nullptr)
        GTEST_SKIP() << "this Windows has NtFlushBuffersFileEx";
    ASSERT_EQ(run(payload(2), false), 0);
    EXPECT_EQ(count_of(calls_, call_named("flush data")), 0u);
    EXPECT_EQ(count_of(calls_, call_named("flush whole")), file_count + 1);
    EXPECT_EQ(count_of(calls_, call_named("barrier")), 1u);
}

TEST_F(flush_calls, update_flushes_the_list_before_each_move_in_batches_and_commits_before_the_first_removal)
{
    lay_out_earlier();
    ASSERT_EQ(run(payload(2), true), 0);
    EXPECT_EQ(count_of(calls_, call_named("flush data")), file_count + 1);
    // The list's flushes: before the first move aside, and a batch of
    // lines each, not one a file, and the commit mark's.
    const auto list_flush = [](const recorded_call& call) { return call.call == "flush whole" && is_list(call); };
    const std::size_t first_move = first_of(calls_, move_aside);
    ASSERT_LT(first_move, calls_.size());
    EXPECT_LT(first_of(calls_, list_flush), first_move);
    const std::size_t list_flushes = count_of(calls_, list_flush);
    EXPECT_GE(list_flushes, 2u);
    EXPECT_LE(list_flushes, 6u) << "the list is flushed for every few files";
    // Every file's data, then the barrier, then the mark, then the removals.
    const std::size_t barrier = first_of(calls_, call_named("barrier"));
    const std::size_t mark = last_of(calls_, list_flush);
    const std::size_t first_removal = first_of(calls_, [](const recorded_call& call) {
        return call.call == "DeleteFileW" && in_aside_folder(call.path);
    });
    EXPECT_LT(last_of(calls_, call_named("flush data")), barrier);
    EXPECT_LT(last_of(calls_, move_aside), barrier);
    EXPECT_LT(barrier, mark);
    EXPECT_LT(mark, first_removal);
    EXPECT_LT(first_removal, calls_.size());
}

TEST_F(flush_calls, failed_update_flushes_the_undo_before_its_end)
{
    lay_out_earlier();
    ASSERT_EQ(run(payload(2, true), true), install_failure);
    const auto put_back = [](const recorded_call& call) {
        return call.call == "MoveFileExW" && !in_aside_folder(call.path);
    };
    ASSERT_LT(last_of(calls_, put_back), calls_.size());
    const std::size_t barrier = last_of(calls_, call_named("barrier"));
    ASSERT_LT(barrier, calls_.size());
    EXPECT_LT(last_of(calls_, put_back), barrier);
    EXPECT_EQ(read_file(destination() / "app/0/file0.txt"), "app/0/file0.txt version 1");
}

} // namespace
} // namespace zemra::test
