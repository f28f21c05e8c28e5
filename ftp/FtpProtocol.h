#pragma once
// The platform-free pieces of the FTP client's replies and commands: reply assembly (the core
// of the line protocol of FtpControl, which knows no FTP verb), the control encoding, the
// argument check, the PASV reply's port, the SIZE reply, capabilities and remote paths (the
// listings are ftp/FtpListing's). Nothing here throws or touches a socket, so it can be
// compiled natively and fuzzed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One reply: a three-digit code and its text lines (code and separator removed).
struct FtpReply {
    int Code = 0;
    std::vector<std::wstring> Text;

    // The text lines, each followed by CR LF: the message of a refused reply.
    std::wstring FormattedText() const;
    // The first text line, or "" for a reply without text.
    std::wstring FirstLine() const;
};

// Builds replies from received lines. Feed every line (already decoded, without its LF;
// a CR before the LF may still be there); Add returns Complete when a reply is whole, and
// Invalid for a first line without a code or any line with a NUL.
class FtpReplyAssembler {
public:
    enum class Result { NeedMore, Complete, Invalid };

    Result Add(const std::wstring& rawLine);
    // The completed reply; the assembler starts afresh.
    FtpReply Take();
    void Reset();

private:
    bool started_ = false;
    std::wstring code_;
    FtpReply reply_;
};

// Blanks (space, tab and other control characters) trimmed at both ends.
std::wstring FtpTrim(const std::wstring& text);
// The text with the ASCII letters in upper case; every other character as it is.
std::wstring FtpUpper(std::wstring text);

// The control encoding: 8-bit (a character below 256 is its own byte, anything else
// "?"), or UTF-8 once the server has accepted the UTF8 option.
enum class FtpControlEncoding { EightBit, Utf8 };
std::string EncodeControl(const std::wstring& text, FtpControlEncoding encoding);
std::wstring DecodeControl(std::string_view bytes, FtpControlEncoding encoding);

// A command argument with CR or LF could carry a second command: it is never sent.
bool HasLineBreak(const std::wstring& argument);
// The argument with CR and LF made visible, for the error that refuses it.
std::wstring ShowLineBreaks(const std::wstring& argument);

// The port of a 227 reply's first text line, whose six numbers must be well formed;
// nullopt when it names none. The address the reply names is not read: the data connection
// goes to the control connection's peer.
std::optional<std::uint16_t> ParsePasvPort(const std::wstring& firstTextLine);

// The size a 213 reply gives; -1 for any other reply or a text that is no number.
std::int64_t ParseSizeReply(const FtpReply& reply);

// Whether a capability line names the feature (first word, case-insensitive).
bool FtpSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name);
// Whether a SITE capability line lists the given SITE command among its facts.
bool FtpSiteSupports(const std::vector<std::wstring>& capabilities, const std::wstring& name);

// ---- Remote paths ------------------------------------------------------------------
// A remote path ("//Upgrade/Tavrin/firmy.txt": "//" the server's root, "/" between parts) is
// cut with the local path helpers' rules: "//" read as a drive's root, every "/" as "\".
// The last part ("firmy.txt"; "" for a path that ends in "/").
std::wstring RemoteFileName(const std::wstring& remotePath);
// The folder part up to and including the last "/", in the remote form ("//Upgrade/Tavrin/").
std::wstring RemoteFolderOf(const std::wstring& remotePath);
