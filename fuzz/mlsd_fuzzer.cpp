// The listings: the data connection's bytes split into lines, each line parsed as an MLSD
// line and as a LIST line (Unix or DOS format); the same lines whether the bytes come whole
// or in two pieces.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/FtpListing.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitListingLines(bytes);
    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos);
        const FtpListItem item = ParseMlsdLine(line);
        FUZZ_CHECK(item.Size >= -1);
        FUZZ_CHECK(item.FileName.size() <= line.size());
        std::wstring text;
        for (unsigned char c : line)
            text += static_cast<wchar_t>(c);
        if (const auto listed = ParseListLine(text, FtpListDate{2024, 6})) {
            FUZZ_CHECK(!listed->FileName.empty() && listed->FileName.size() < text.size());
            FUZZ_CHECK(listed->Modified.size() == 14);
            FUZZ_CHECK(listed->Size >= -1);
        }
    }
    // Cut where the first byte says: a piece may end between CR and LF or inside a line.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::vector<std::string> pieced;
    ListingLineSplitter splitter(size);
    const auto keep = [&pieced](std::string_view line) { pieced.emplace_back(line); };
    splitter.Feed(bytes.data(), cut, keep);
    splitter.Feed(bytes.data() + cut, size - cut, keep);
    splitter.Finish(keep);
    FUZZ_CHECK(pieced == lines);
    return 0;
}
