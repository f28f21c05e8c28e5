// The PASV reply's port: the input is the 227 reply's first text line. The address the reply
// names is never read, so whatever it holds, a port comes only from six well-formed numbers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/FtpProtocol.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (auto encoding : {FtpControlEncoding::EightBit, FtpControlEncoding::Utf8}) {
        const std::wstring text = DecodeControl(line, encoding);
        const auto port = ParsePasvPort(text);
        if (!port) continue;
        FUZZ_CHECK(std::count(text.begin(), text.end(), L',') >= 5);
        // The same numbers with another address before them give the same port.
        const std::size_t open = text.find(L'(');
        if (open == std::wstring::npos) continue;
        std::wstring elsewhere = text;
        std::size_t fourth = open;
        for (int i = 0; i < 4 && fourth != std::wstring::npos; ++i)
            fourth = elsewhere.find(L',', fourth + 1);
        if (fourth == std::wstring::npos) continue;
        elsewhere.replace(open + 1, fourth - open - 1, L"10,0,0,1");
        const auto again = ParsePasvPort(elsewhere);
        FUZZ_CHECK(again && *again == *port);
    }
    return 0;
}
