// The listings: the data connection's bytes split into lines, each line parsed as an MLSD
// line and as a LIST line (Unix or DOS format).

#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/FtpProtocol.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : SplitListingLines(bytes)) {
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
    return 0;
}
