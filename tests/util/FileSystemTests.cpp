// The file-system helpers and the local-time conversions on real files.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "FtpTestServer.h"
#include "TestFolder.h"
#include "util/DateTime.h"
#include "util/Errors.h"
#include "util/FileSystem.h"
#include "util/LocalTime.h"
#include "util/pres.h"

namespace {

// A handle held for the length of a test, closed at its end.
struct Held {
    HANDLE h;
    ~Held() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

HANDLE OpenWithoutSharing(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(FileSystem, FilesAndFoldersWithEitherSeparator) {
    TestFolder dir;
    const std::wstring file = dir.Write(L"sub\\a.txt", "abc");
    const std::wstring sub = dir / L"sub";
    std::wstring slashed = file;
    for (auto& c : slashed)
        if (c == L'\\') c = L'/';
    struct Case {
        std::wstring path;
        bool file, folder, entry;
    } cases[] = {
        {file, true, false, true},
        {slashed, true, false, true},
        {file + L"\\", false, false, false}, // a trailing separator names a folder
        {sub, false, true, true},
        {sub + L"\\", false, true, true},
        {sub + L"/", false, true, true},
        {dir / L"missing.txt", false, false, false},
        {dir / L"no\\such\\a.txt", false, false, false},
        {L"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(FolderExists(c.path), c.folder);
        EXPECT_EQ(EntryExists(c.path), c.entry);
        EXPECT_FALSE(IsLink(c.path));
    }
    // A file another program holds without sharing still exists.
    Held held{OpenWithoutSharing(file)};
    ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(EntryExists(file));
}

// The rule behind every test of a name, on each kind of entry: a link counts as a file or a
// folder only while it leads somewhere, and as a taken name always. Wine makes no links, so
// the rule is held here on the function that decides; the test below drives it where the
// system makes them.
TEST(FileSystem, ALinkIsATakenNameWhetherOrNotItLeadsSomewhere) {
    constexpr std::uint32_t link = FILE_ATTRIBUTE_REPARSE_POINT;
    constexpr std::uint32_t folder = FILE_ATTRIBUTE_DIRECTORY;
    struct Case {
        const char* name;
        std::uint32_t attributes;
        bool leads;
        bool entry, file, folder, isLink;
    } cases[] = {
        {"nothing", kNoEntry, false, false, false, false, false},
        {"a file", FILE_ATTRIBUTE_ARCHIVE, false, true, true, false, false},
        {"a read-only hidden file", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false, true,
         true, false, false},
        {"a folder", folder, false, true, false, true, false},
        {"a link to a file", link | FILE_ATTRIBUTE_ARCHIVE, true, true, true, false, true},
        {"a link to a file that is gone", link | FILE_ATTRIBUTE_ARCHIVE, false, true, false, false,
         true},
        {"a link to a folder (junction)", link | folder, true, true, false, true, true},
        {"a link to a folder that is gone", link | folder, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryPasses(EntryTest::Entry, c.attributes, c.leads), c.entry);
        EXPECT_EQ(EntryPasses(EntryTest::File, c.attributes, c.leads), c.file);
        EXPECT_EQ(EntryPasses(EntryTest::Folder, c.attributes, c.leads), c.folder);
        EXPECT_EQ(EntryPasses(EntryTest::Link, c.attributes, c.leads), c.isLink);
    }
}

// A link to a folder (under wine a Unix link made from the Linux side): a folder, a taken
// name and a link, found on the way down whether or not the folder below it exists.
TEST(FileSystem, AFolderLinkIsAFolderAnEntryAndFoundOnTheWayDown) {
    TestFolder dir;
    dir.Write(L"sub\\x.txt", "x");
    const FolderLink link(dir / L"folder-link", dir / L"sub");
    EXPECT_TRUE(IsLink(link.Path()));
    EXPECT_TRUE(EntryExists(link.Path()));
    EXPECT_TRUE(FolderExists(link.Path()));
    EXPECT_FALSE(FileExists(link.Path()));
    EXPECT_EQ(ReadFileBytes(link.Path() + L"\\x.txt"), "x");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"folder-link\\deeper\\"), link.Path());
    dir.Write(L"sub\\deeper\\x.txt", "x");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"folder-link/deeper"), link.Path());
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"sub\\deeper"), L"");
}

// Links to files, and a link to a folder that is not there: tried where the system makes
// links (Windows); under wine they cannot be (kNoFileLinks), and the rule for them is held
// by the test of EntryPasses above.
TEST(FileSystem, ALinkCountsAsAFileOnlyWhileItLeadsSomewhereButIsAnEntryAlways) {
    TestFolder dir;
    const std::wstring target = dir.Write(L"target.txt", "12345");
    const std::wstring link = dir / L"link.txt";
    const std::wstring folderLink = dir / L"folder-link";
    if (!MakeSymbolicLink(link, target) || !MakeSymbolicLink(folderLink, dir / L"sub", true))
        GTEST_SKIP() << kNoFileLinks;
    EXPECT_TRUE(FileExists(link));
    EXPECT_EQ(FileSize(link), 5);
    EXPECT_TRUE(EntryExists(link));
    EXPECT_TRUE(IsLink(link));
    ASSERT_TRUE(DeleteFileW(target.c_str()));
    EXPECT_FALSE(FileExists(link));
    EXPECT_FALSE(FolderExists(link));
    EXPECT_EQ(FileSize(link), -1);
    EXPECT_TRUE(EntryExists(link)) << "a link that leads nowhere still takes its name";
    EXPECT_TRUE(IsLink(link));
    // A folder link that leads nowhere is found on the way down too.
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"folder-link\\deeper\\"), folderLink);
    RemoveDirectoryW(folderLink.c_str());
    DeleteFileW(link.c_str());
}

TEST(FileSystem, NoLinkOnTheWayThroughPlainFolders) {
    TestFolder dir;
    dir.Write(L"a\\b\\c.txt", "c");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"a\\b"), L"");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"a/b/"), L"");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L"a\\missing\\deeper"), L"");
    EXPECT_EQ(FirstLinkBelow(dir.Path(), L""), L"");
}

// One file whatever the spelling of its path; its size and last-write time tell its state.
TEST(FileSystem, TheIdentityOfAFileInEverySpellingAndState) {
    TestFolder dir;
    const std::wstring file = dir.Write(L"Długa nazwa programu.exe", "program");
    const std::wstring other = dir.Write(L"Inny program.exe", "program");
    const std::optional<FileIdentity> id = IdentityOf(file);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size, 7);

    wchar_t shortName[MAX_PATH];
    const DWORD n = GetShortPathNameW(file.c_str(), shortName, MAX_PATH);
    std::wstring upper = file;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::wstring spellings[] = {
        upper,
        dir / L"sub\\..\\Długa nazwa programu.exe",
        ReplaceAll(file, L"\\", L"/"),
        n > 0 && n < MAX_PATH ? std::wstring(shortName, n) : file,
    };
    for (const std::wstring& spelling : spellings) {
        SCOPED_TRACE(ToUtf8(spelling));
        const std::optional<FileIdentity> same = IdentityOf(spelling);
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(*same, *id);
        EXPECT_TRUE(same->SameFile(*id));
    }
    EXPECT_FALSE(IdentityOf(other)->SameFile(*id)) << "two files of the same content";
    EXPECT_FALSE(IdentityOf(dir / L"missing.exe").has_value());

    // Held open without sharing, it is still identified.
    {
        Held held{OpenWithoutSharing(file)};
        ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(IdentityOfOpenFile(held.h), id);
        EXPECT_EQ(IdentityOf(file), id);
    }
    SetFileLocalTime(file, 2019, 1, 1);
    const std::optional<FileIdentity> redated = IdentityOf(file);
    EXPECT_TRUE(redated->SameFile(*id));
    EXPECT_NE(redated->lastWrite, id->lastWrite);
    dir.Write(L"Długa nazwa programu.exe", "program, longer");
    const std::optional<FileIdentity> grown = IdentityOf(file);
    EXPECT_EQ(grown->size, 15);
}

TEST(FileSystem, MakeFoldersMakesEveryMissingParentOnce) {
    TestFolder dir;
    std::vector<std::wstring> created;
    MakeFolders(dir / L"a\\b/c\\", &created);
    EXPECT_TRUE(FolderExists(dir / L"a\\b\\c"));
    EXPECT_EQ(created, (std::vector<std::wstring>{dir / L"a", dir / L"a\\b", dir / L"a\\b/c"}));
    created.clear();
    MakeFolders(dir / L"a\\b\\c", &created); // there already: nothing to make
    MakeFolders(dir.Path(), &created);
    EXPECT_TRUE(created.empty());
}

TEST(FileSystem, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    TestFolder dir;
    dir.Write(L"a\\file", "in the way");
    std::vector<std::wstring> created;
    std::wstring failure;
    try {
        MakeFolders(dir / L"x\\y", &created);
        MakeFolders(dir / L"a\\file\\z", &created);
    } catch (const EInOutError& e) {
        failure = e.Message();
    }
    const std::wstring blocked = dir / L"a\\file";
    EXPECT_EQ(failure.rfind(L"Nie można utworzyć folderu " + blocked + L": ", 0), 0u)
        << ToUtf8(failure);
    EXPECT_GT(failure.size(), (L"Nie można utworzyć folderu " + blocked + L": .").size());
    EXPECT_EQ(failure.back(), L'.');
    // What was made before the failure is known to the caller.
    EXPECT_EQ(created, (std::vector<std::wstring>{dir / L"x", dir / L"x\\y"}));
    EXPECT_FALSE(FolderExists(dir / L"a\\file\\z"));
}

TEST(FileSystem, SizesOfFilesOnly) {
    TestFolder dir;
    const std::wstring empty = dir.Write(L"empty", "");
    const std::wstring thousand = dir.Write(L"k.bin", std::string(1000, 'x'));
    EXPECT_EQ(FileSize(empty), 0);
    EXPECT_EQ(FileSize(thousand), 1000);
    EXPECT_EQ(FileSize(dir.Path()), -1);
    EXPECT_EQ(FileSize(dir / L"missing"), -1);
    Held held{OpenWithoutSharing(thousand)};
    ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileSize(thousand), 1000); // the entry is read, the file is not opened
}

TEST(FileSystem, ReadWholeFileOrAFailureNamingTheFile) {
    TestFolder dir;
    const std::string bytes = PatternBytes(40000) + std::string("\0\r\n", 3);
    const std::wstring file = dir.Write(L"data.bin", bytes);
    EXPECT_EQ(ReadWholeFile(file), bytes);
    EXPECT_EQ(ReadWholeFile(dir.Write(L"empty", "")), "");

    struct Case {
        const char* name;
        std::wstring path;
        bool hold;
    } cases[] = {{"missing", dir / L"missing.txt", false},
                 {"held without sharing", file, true},
                 {"a folder", dir.Path(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held held{c.hold ? OpenWithoutSharing(c.path) : INVALID_HANDLE_VALUE};
        std::wstring failure;
        try {
            ReadWholeFile(c.path);
        } catch (const EInOutError& e) {
            failure = e.Message();
        }
        const std::wstring start = L"Nie można otworzyć pliku " + c.path + L": ";
        EXPECT_EQ(failure.rfind(start, 0), 0u) << ToUtf8(failure);
        EXPECT_GT(failure.size(), start.size() + 1) << "no reason given";
    }
}

// The local time of a file, to the second as the file system keeps it, in the zone the test
// runs in.
// The replacement is what was read through the handle: the whole file from its start, with its
// date, whatever its path names meanwhile; a leftover entry at the new file's name does not
// take the new bytes, and a target that cannot be replaced stays as it was.
TEST(FileSystem, ReplaceFileAtomicallyInstallsWhatTheHandleReads) {
    TestFolder folder;
    const std::string bytes = PatternBytes(600 * 1024 + 17, 3); // more than one chunk
    const std::wstring source = folder.Write(L"fetched.exe", bytes);
    SetFileLocalTime(source, 2024, 3, 5, 6, 7, 8);
    const std::wstring target = folder.Write(L"Prog.exe", "old program");
    const std::wstring leftover = folder.Write(L"Prog.exe.korekta-nowy", "leftover");
    // Opened as a caller that lets the file be renamed, then another file put at its path.
    Held held{CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
    char first[100];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(held.h, first, sizeof first, &got, nullptr)); // not at the start now
    ASSERT_TRUE(MoveFileW(source.c_str(), (folder / L"moved.exe").c_str()));
    folder.Write(L"fetched.exe", "another file");

    ReplaceFileAtomically(held.h, source, target);
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    std::int32_t size = 0;
    TDateTime date = 0;
    GetFileInfo(target, size, date);
    EXPECT_EQ(DateTimeToStr(date), L"2024-03-05 06:07:08");
    EXPECT_FALSE(EntryExists(leftover));

    // A target held open by a program that does not let it be replaced.
    folder.Write(L"Held.exe", "held program");
    Held other{CreateFileW((folder / L"Held.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr)};
    try {
        ReplaceFileAtomically(held.h, source, folder / L"Held.exe");
        ADD_FAILURE() << "replaced a program held open";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message().rfind(
                      L"Nie udało się zastąpić programu " + (folder / L"Held.exe") + L": ", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(ReadFileBytes(folder / L"Held.exe"), "held program");
    EXPECT_FALSE(EntryExists(folder / L"Held.exe.korekta-nowy"));
}

TEST(LocalTime, AFileTimeAsLocalDateTimeAndDosPair) {
    TestFolder dir;
    const std::wstring file = dir.Write(L"dated.txt", "x");
    SetFileLocalTime(file, 2023, 3, 14, 15, 9, 26);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));

    TDateTime local = 0;
    ASSERT_TRUE(FileTimeToLocal(data.ftLastWriteTime, local));
    EXPECT_EQ(local, EncodeDateTime(2023, 3, 14, 15, 9, 26));
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDos(data.ftLastWriteTime, date, time));
    EXPECT_EQ(date, 0x566E);
    EXPECT_EQ(time, 0x792D);
    EXPECT_EQ(DateTimeFromDos(date, time), local);
    FILETIME back{};
    ASSERT_TRUE(DosToFileTime(date, time, back));
    EXPECT_EQ(CompareFileTime(&back, &data.ftLastWriteTime), 0);

    // Before 1980 there is no DOS pair.
    SetFileLocalTime(file, 1979, 12, 31, 12, 0, 0);
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_FALSE(FileTimeToDos(data.ftLastWriteTime, date, time));
}

// Each moment at its own offset: in a zone with daylight saving time, noon of a summer day
// and noon of a winter day are two and one hours ahead of UTC, whatever the season now.
TEST(LocalTime, EachDateAtItsOwnDaylightSavingOffset) {
    const char* zone = std::getenv("TZ");
    if (!zone || std::string(zone) != "Europe/Warsaw")
        GTEST_SKIP() << "runs as util_tests_warsaw (TZ=Europe/Warsaw)";
    struct Case {
        WORD date;
        WORD utcHour;
    } cases[] = {{(43 << 9) | (7 << 5) | 1, 10}, {(43 << 9) | (1 << 5) | 15, 11}};
    for (const Case& c : cases) {
        FILETIME utc{};
        ASSERT_TRUE(DosToFileTime(c.date, 12 << 11, utc));
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&utc, &st));
        EXPECT_EQ(st.wHour, c.utcHour) << c.date;
        WORD date = 0, time = 0;
        ASSERT_TRUE(FileTimeToDos(utc, date, time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, 12 << 11);
        SYSTEMTIME local{};
        ASSERT_TRUE(FileTimeToLocal(utc, local));
        EXPECT_EQ(local.wHour, 12);
    }
}

} // namespace
