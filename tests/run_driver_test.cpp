// The run driver and the run log, through the real executable.
#include <gtest/gtest.h>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

TEST(RunDriver, SuccessfulRunLogsExactlyTheSixOpeningLines)
{
    scratch_folder scratch;
    const auto archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "a.txt", .data = "hello"}}));
    const std::wstring destination = (scratch / "out").wstring();

    const tool_run run = run_tool(archive, destination, scratch.path());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.log_lines.size(), 6u);
    EXPECT_EQ(run.log_lines[0], std::wstring(41, L'='));
    EXPECT_EQ(read_file(scratch / "out" / "a.txt"), "hello");
}

} // namespace
} // namespace zemra::test
