// What Windows reads from ZemraUnzip.exe before it runs a line of it: the
// machine and subsystem, the DLLs it needs, its manifest and its version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <windows.h>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

// The executable's bytes and the headers and sections in them.
class PortableExecutable {
public:
    // Both pointers set here point into bytes_, so bytes_ must stay unchanged for as long as the
    // object is used.
    explicit PortableExecutable(std::string bytes) : bytes_(std::move(bytes))
    {
        const auto* dos = at<IMAGE_DOS_HEADER>(0);
        nt_ = at<IMAGE_NT_HEADERS64>(static_cast<size_t>(dos->e_lfanew));
        // The section table follows the optional header, whose length is taken from the file
        // header rather than from sizeof, since the number of data directories can vary.
        sections_ = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const char*>(&nt_->OptionalHeader) + nt_->FileHeader.SizeOfOptionalHeader);
    }

    const IMAGE_NT_HEADERS64& headers() const { return *nt_; }

    // The names of the DLLs in the import directory, lowercased.
    std::set<std::string> imported_dlls() const
    {
        std::set<std::string> names;
        const auto& directory = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The descriptor array carries no count; an entry whose Name is zero ends it.
        for (auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(offset_of(directory.VirtualAddress)); import->Name != 0;
             ++import) {
            std::string name = bytes_.c_str() + offset_of(import->Name);
            // Windows ignores case in DLL names, so lowercasing lets the result be compared with
            // fixed spellings. The unsigned char parameter keeps bytes above 0x7F from reaching
            // tolower as negative values, which is undefined.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            names.insert(name);
        }
        return names;
    }

private:
    // Throws when a T at this offset would run past the end of the file, so a truncated executable
    // fails the test instead of being read out of bounds.
    template <typename T>
    const T* at(size_t offset) const
    {
        if (offset + sizeof(T) > bytes_.size())
            throw std::out_of_range("PE structure outside the file");
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    // The file offset of a relative virtual address.
    size_t offset_of(DWORD rva) const
    {
        // Import addresses hold for the loaded image, while bytes_ has the file's layout. With a
        // section at address 0x2000 and raw data at 0x600, rva 0x2010 gives 0x10 + 0x600 = 0x610.
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& section = sections_[i];
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        // An executable with no import directory ends here too: its address is 0, which lies
        // before the first section.
        throw std::out_of_range("address in no section");
    }

    std::string bytes_;
    const IMAGE_NT_HEADERS64* nt_;
    const IMAGE_SECTION_HEADER* sections_;
};

// For a resource with an integer id, the name pointer is the id itself, so it is stored as a
// number and never dereferenced. The last parameter carries the caller's vector.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names)
{
    reinterpret_cast<std::vector<ULONG_PTR>*>(names)->push_back(reinterpret_cast<ULONG_PTR>(name));
    return TRUE;
}

TEST(Executable, IsA64BitGuiProgramNeedingOnlyWindowsDlls)
{
    const PortableExecutable exe(read_file(tool_path()));
    EXPECT_EQ(exe.headers().Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(exe.headers().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(exe.headers().OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // Equality, not inclusion: one more DLL fails the test, as does one fewer.
    EXPECT_EQ(exe.imported_dlls(), (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

TEST(Executable, HasOneManifestAskingForInvokerRightsAndDpiAwareness)
{
    // Mapped as data, the executable runs no code and its imports are not loaded.
    const HMODULE module = LoadLibraryExW(tool_path().c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::vector<ULONG_PTR> names;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(24), collect_name, reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(names, std::vector<ULONG_PTR>{1}) << "one manifest, the process's own (id 1)";

    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    // The length is passed because resource data need not end in a null. The copy must be made
    // before FreeLibrary unmaps the data.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
    EXPECT_NE(manifest.find(R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)"),
              std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Zemra.ZemraUnzip" version=")" ZEMRA_VERSION R"(.0")"), std::string::npos)
        << "the manifest's version is the project's";
}

TEST(Executable, CarriesVersionInformation)
{
    const std::wstring path = tool_path().wstring();
    DWORD ignored = 0;
    // The size is 0 when there is no version resource, which leaves the vector empty for the next
    // check.
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    // A missing string comes back empty, so the comparison fails without a null pointer being
    // read. The value found points into info and is copied out.
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        return VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value
                   ? std::wstring(value)
                   : std::wstring();
    };
    EXPECT_EQ(text(L"ProductName"), L"ZemraUnzip");
    EXPECT_EQ(text(L"OriginalFilename"), L"ZemraUnzip.exe");
    EXPECT_FALSE(text(L"FileDescription").empty());
    EXPECT_EQ(text(L"FileVersion"), L"" ZEMRA_VERSION);
    EXPECT_EQ(text(L"ProductVersion"), L"" ZEMRA_VERSION);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
    // Each DWORD packs two parts: 0x00010002 and 0x00030000 give "1.2.3". The fourth part, the low
    // word of the second, is left out.
    const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, L"" ZEMRA_VERSION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

} // namespace
} // namespace zemra::test
