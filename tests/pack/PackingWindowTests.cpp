// The packing window over the real engine and Cabinet.dll, with the headless toolkit: its
// labels, gauge, message boxes and results.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TestFolder.h"
#include "gui/Application.h"
#include "gui/Headless.h"
#include "pack/Unv_MZip.h"

namespace {

using gui::headless::TakeBoxes;

// Drains the message boxes the headless toolkit has recorded, checks that each one is of the plain
// kind, and returns their texts in the order shown. TakeBoxes removes what it returns, so a later
// call sees only boxes shown after this one.
std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const auto& box : TakeBoxes()) {
        EXPECT_EQ(box.kind, gui::MsgKind::Plain);
        texts.push_back(box.text);
    }
    return texts;
}

// Each test gets a fresh window and its own TestFolder. SetUp clears the box record so that boxes
// left by an earlier test cannot reach BoxTexts.
class PackingWindow : public testing::Test {
protected:
    void SetUp() override { gui::headless::ClearBoxes(); }
    TUnvFMZip window;
    TestFolder dir;
};

// Worked cases: 1 of 8 is 12.5 and rounds to the even 12, while 3 of 8 is 37.5 and rounds to 38. 1
// of 200 is 0.5, giving 0, and 3 of 200 is 1.5, giving 2. A position past either end clamps to 100
// or 0. An empty range (min equal to max) gives 100 at or above the point and 0 below it. 2^39 of
// 2^40 gives 50.
TEST(PercentOf, RoundsHalvesToEvenAndStaysWithinTheRange) {
    struct Case {
        std::int64_t min, max, position;
        int percent;
    } cases[] = {{0, 8, 1, 12},
                 {0, 8, 3, 38},
                 {0, 1000, 250, 25},
                 {0, 200, 1, 0},
                 {0, 200, 3, 2},
                 {0, 100, 150, 100},
                 {0, 100, -5, 0},
                 {10, 20, 15, 50},
                 {5, 5, 5, 100},
                 {5, 5, 9, 100},
                 {5, 5, 4, 0},
                 {0, 0, 0, 100},
                 {0, 1LL << 40, 1LL << 39, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(TUnvFMZip::PercentOf(c.min, c.max, c.position), c.percent)
            << c.min << " " << c.max << " " << c.position;
}

// The cases show that .cab is added only when the last part of the path has no extension. The dot
// in the folder x.1 does not count. PlkCCmp holds the name actually written, and Fst is set after
// packing.
TEST_F(PackingWindow, CabinetNameGetsCabOnlyWhenItsFileNameHasNoExtension) {
    const auto src = dir.Write(L"Prog.exe", "program");
    struct Case {
        std::wstring given, written;
    } cases[] = {
        {L"Prog", L"Prog.cab"}, {L"Prog.dat", L"Prog.dat"}, {L"x.1\\Prog", L"x.1\\Prog.cab"}};
    for (const Case& c : cases) {
        std::vector<std::wstring> files{src};
        CreateDirectoryW((dir / L"x.1").c_str(), nullptr);
        window.CCompres(files, dir / c.given);
        EXPECT_EQ(window.PlkCCmp, dir / c.written);
        EXPECT_TRUE(FileExists(dir / c.written)) << c.written;
        EXPECT_TRUE(window.Fst);
    }
}

// The loop tries noise prefixes of 150 to 299 bytes, each padded with 'k' to 1000 bytes. It packs
// each with a probe compressor until one comes out at exactly 250 bytes, so the saving is exactly
// (1000 − 250) / 1000 = 75%.
TEST_F(PackingWindow, PackingShowsTheFileLineAndTheSpaceSaved) {
    // Find data of 1000 bytes that the library packs into exactly 250.
    std::string data;
    const auto src = dir / L"one.bin";
    for (std::size_t noise = 150; noise < 300 && data.empty(); ++noise) {
        std::string candidate = PatternBytes(noise, 3) + std::string(1000 - noise, 'k');
        dir.Write(L"one.bin", candidate);
        TCabCompressor probe;
        probe.FileName = dir / L"probe.cab";
        probe.AddFile(ToAnsi(src), "");
        ASSERT_TRUE(probe.Compress());
        if (probe.CompressedFileSize() == 250) data = candidate;
    }
    ASSERT_FALSE(data.empty()) << "no 1000-byte input packs into 250 bytes";
    dir.Write(L"one.bin", data);

    bool shownWhilePacking = false;
    // Wraps the window's own start handler and still calls it, so the window behaves as usual
    // while the test records whether it was visible at that moment.
    auto start = window.CCompr.OnStart;
    window.CCompr.OnStart = [&](TCabComponent& s) {
        shownWhilePacking = window.Visible();
        start(s);
    };
    std::vector<std::wstring> files{src};
    EXPECT_TRUE(window.CCompres(files, dir / L"out"));
    EXPECT_TRUE(shownWhilePacking);
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(window.L_CCmp.Text(), L"Wsp.: 75%");
    // The file line reads index, source path, source size and packed size.
    EXPECT_EQ(window.L_FNaz.Text(), L"0: " + src + L" 1000 250");
    // The gauge spans the total bytes of the source files, here the single 1000-byte file, and
    // ends full.
    EXPECT_EQ(window.PBarC.Maximum(), 1000);
    EXPECT_EQ(window.PBarC.Position(), 1000);
    EXPECT_EQ(window.Flast, 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PackingWindow, PackingLetsWaitingWorkRunWhileTheWindowIsShown) {
    const auto src = dir.Write(L"big.bin", PatternBytes(200000, 5));
    bool ranWhileShown = false;
    // The posted work runs during CCompres only if the window lets queued work run while it is
    // shown. 200000 bytes of pattern data make packing last long enough to reach that point.
    gui::Application::Instance().Post([&] { ranWhileShown = window.Visible(); });
    std::vector<std::wstring> files{src};
    window.CCompres(files, dir / L"big.cab");
    EXPECT_TRUE(ranWhileShown);
}

// Small files make no progress event of their own (their data fills a block only together)
// and missing ones none at all: work that waits when a file's turn comes has run before the
// next file's, with the window shown.
TEST_F(PackingWindow, WaitingWorkRunsBeforeEachOfManySmallAndMissingFiles) {
    // Every third file (i % 3 == 2) is never written, which gives 20 missing files and 40 present
    // ones of 10 + i bytes each.
    std::vector<std::wstring> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(i % 3 == 2 ? dir / (L"missing-" + std::to_wstring(i) + L".txt")
                                   : dir.Write(L"small-" + std::to_wstring(i) + L".txt",
                                               std::string(static_cast<std::size_t>(10 + i), 's')));
    int posted = 0, ran = 0, ranShown = 0, lateAtFileStart = 0;
    const TCabNotifyEvent pump = window.CCompr.OnFileStart;
    ASSERT_TRUE(pump);
    // Before each file, any posted work that has not yet run counts as late. Posts one more task,
    // then calls the window's own handler, which must let that task run before the next file
    // starts.
    window.CCompr.OnFileStart = [&](TCabComponent& sender) {
        if (ran != posted) ++lateAtFileStart;
        ++posted;
        gui::Application::Instance().Post([&] {
            ++ran;
            if (window.Visible()) ++ranShown;
        });
        pump(sender);
    };
    EXPECT_TRUE(window.CCompres(files, dir / L"many.cab"));
    // Missing files also raise a file start, so all 60 files count.
    EXPECT_EQ(posted, 60);
    EXPECT_EQ(ran, 60);
    EXPECT_EQ(ranShown, 60);
    EXPECT_EQ(lateAtFileStart, 0);
    EXPECT_EQ(window.L_CCmp.Text(), L"Błędy"); // the missing files are recorded
}

// The missing file comes first. Packing still reports success, and "Błędy" replaces the label text
// "kept" without any box. The gauge maximum of 7 is the length of "present", so only the existing
// file counts.
TEST_F(PackingWindow, PackingErrorsShowBledyAndNoBox) {
    const auto good = dir.Write(L"good.txt", "present");
    std::vector<std::wstring> files{dir / L"missing.txt", good};
    window.L_CCmp.SetText(L"kept");
    EXPECT_TRUE(window.CCompres(files, dir / L"out.cab"));
    EXPECT_EQ(window.L_CCmp.Text(), L"Błędy");
    EXPECT_EQ(window.PBarC.Maximum(), 7);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PackingWindow, UnpackingItsOwnCabinetGivesTheFirstStoredName) {
    const auto a = dir.Write(L"src\\Prog.exe", std::string(5000, 'p'));
    const auto b = dir.Write(L"src\\Prog.dll", std::string(300, 'd'));
    std::vector<std::wstring> files{a, b};
    // No extension is given, so the cabinet is written as Prog.cab.
    window.CCompres(files, dir / L"Prog");

    bool shownWhileUnpacking = false;
    auto start = window.DCompr.OnStart;
    window.DCompr.OnStart = [&](TCabComponent& s) {
        shownWhileUnpacking = window.Visible();
        start(s);
    };
    std::wstring first = L"before";
    EXPECT_TRUE(window.DCompres(dir / L"Prog.cab", dir / L"Upd", first));
    EXPECT_TRUE(shownWhileUnpacking);
    // first receives the name of the first stored item, and Fst is cleared after unpacking.
    EXPECT_EQ(first, L"Prog.exe");
    EXPECT_FALSE(window.Fst);
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(ReadFileBytes(dir / L"Upd\\Prog.exe"), std::string(5000, 'p'));
    // The totals are 5000 + 300 bytes. The file line shows the last item, index 1, with its size
    // 300 and the running total 5300.
    EXPECT_EQ(window.L_CCmp.Text(), L"2 plików (5300 bajtów");
    EXPECT_EQ(window.L_FNaz.Text(), L"1: Prog.dll 300 5300");
    EXPECT_EQ(window.PBarC.Position(), 5300);
    // The destination folder did not exist: the box announced it, then it was created.
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::wstring>{L"Katalog " + dir / L"Upd\\" + L" musi być utworzony "}));
}

// The decoy carries the best-fit spelling of the real name. Reading its text back from the
// destination would show that names went through the code page.
TEST_F(PackingWindow, NamesTheCodePageLacksArePackedAndUnpackedUnderThemselves) {
    // The code page's best fit of the source name names another file, which must not be
    // packed in its place; the cabinet and the destination lie in folders the code page
    // cannot name either.
    const auto source = dir.Write(L"\u0416 src\\\u0141\u00F3d\u017A \uFF58.txt", "the real file");
    dir.Write(L"\u0416 src\\L\u00F3dz x.txt", "a look-alike decoy");
    std::vector<std::wstring> files{source};
    ASSERT_TRUE(CreateDirectoryW((dir / L"\u0416 cab").c_str(), nullptr));
    ASSERT_TRUE(window.CCompres(files, dir / L"\u0416 cab\\archiwum \u0416.cab"));
    EXPECT_EQ(window.CCompr.LastError(), 0);
    std::wstring first = L"before";
    EXPECT_TRUE(
        window.DCompres(dir / L"\u0416 cab\\archiwum \u0416.cab", dir / L"\u0416 upd", first));
    EXPECT_EQ(first, L"\u0141\u00F3d\u017A \uFF58.txt");
    EXPECT_EQ(ReadFileBytes(dir / L"\u0416 upd\\\u0141\u00F3d\u017A \uFF58.txt"), "the real file");
    EXPECT_EQ(window.DCompr.LastError(), 0);
    const auto boxes = BoxTexts();
    // The only box expected is the one for the new destination folder.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 8), L"Katalog ") << "the new destination is announced";
}

// An existing target gets an "already exists" box, keeps its old bytes, and leaves no recorded
// error.
TEST_F(PackingWindow, ExistingTargetIsAnnouncedAndLeftUntouched) {
    const auto a = dir.Write(L"Prog.exe", std::string(4000, 'n'));
    std::vector<std::wstring> files{a};
    window.CCompres(files, dir / L"Prog.cab");
    const auto old = dir.Write(L"Upd\\Prog.exe", "old build");

    std::wstring first;
    window.DCompres(dir / L"Prog.cab", dir / L"Upd", first);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{old + L" już istnieje"}));
    EXPECT_EQ(ReadFileBytes(old), "old build");
    EXPECT_EQ(window.L_CCmp.Text(), L"1 plików (4000 bajtów");
    EXPECT_EQ(window.DCompr.LastError(), 0);
}

TEST_F(PackingWindow, StoredFolderThatDoesNotExistIsAnnouncedThenCreated) {
    const auto a = dir.Write(L"x.dll", "dll");
    TCabCompressor c;
    c.FileName = dir / L"sub.cab";
    // The item is stored under the folder prefix bin\, so first reports the prefixed name.
    c.AddFile(ToAnsi(a), "bin\\");
    ASSERT_TRUE(c.Compress());
    CreateDirectoryW((dir / L"Upd").c_str(), nullptr);

    std::wstring first;
    // Upd exists and is given with a trailing backslash. Only the stored subfolder bin is missing,
    // so only it is announced and then created.
    window.DCompres(dir / L"sub.cab", dir / L"Upd\\", first);
    EXPECT_EQ(first, L"bin\\x.dll");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"Katalog " + dir / L"Upd\\bin" +
                                                     L" musi być utworzony "}));
    EXPECT_EQ(ReadFileBytes(dir / L"Upd\\bin\\x.dll"), "dll");
}

TEST_F(PackingWindow, FileThatIsNoCabinetFailsNamingItAndKeepsTheResult) {
    const auto a = dir.Write(L"Prog.exe", "program");
    std::vector<std::wstring> files{a};
    window.CCompres(files, dir / L"Prog.cab");
    std::wstring first = L"unchanged";
    // A successful unpack sets first, so the test resets it to show that the failures below do not
    // touch it.
    ASSERT_TRUE(window.DCompres(dir / L"Prog.cab", dir / L"one", first));
    first = L"unchanged";
    const auto junk = dir.Write(L"junk.cab", "plain text, no cabinet");
    struct Case {
        std::wstring path, reason;
    } cases[] = {{junk, L": to nie jest archiwum CAB."},
                 {dir / L"absent.cab", L": plik nie istnieje."}};
    for (const Case& c : cases) {
        try {
            // Both a non-cabinet file and a missing one throw Error, naming the path and the
            // reason, before the window is shown.
            window.DCompres(c.path, dir / L"two", first);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.Message(), L"Nie można rozpakować pliku " + c.path + c.reason);
        }
        EXPECT_EQ(first, L"unchanged");
        EXPECT_FALSE(window.Visible());
    }
    // Discards the box from the successful unpack into the new folder one.
    TakeBoxes();
}

TEST_F(PackingWindow, RecordedCodeZeroShowsNoBox) {
    // Code 0 records no box, while a nonzero code shows "Błąd: " followed by the number.
    window.DCompr.RecordError(0);
    EXPECT_TRUE(BoxTexts().empty());
    window.DCompr.RecordError(11);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"Błąd: 11"}));
}

TEST_F(PackingWindow, EmptyCabinetFailsReadingItsFirstItem) {
    std::vector<std::wstring> none;
    // Packing an empty list still writes a cabinet.
    window.CCompres(none, dir / L"empty.cab");
    std::wstring first = L"unchanged";
    // Reading the first item of that empty cabinet throws ERangeError. first keeps its value,
    // while the label has already been set to zero files and zero bytes.
    EXPECT_THROW(window.DCompres(dir / L"empty.cab", dir / L"out", first), ERangeError);
    EXPECT_EQ(first, L"unchanged");
    EXPECT_EQ(window.L_CCmp.Text(), L"0 plików (0 bajtów");
}

} // namespace
