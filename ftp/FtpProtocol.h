#pragma once
// The platform-free pieces of the FTP client: reply assembly (the core of the line
// protocol of FtpControl, which knows no FTP verb), the control encoding, the argument
// check, the PASV reply's port, the SIZE reply, capabilities, remote paths,
// and the MLSD and LIST line parsers. Nothing here throws or touches a socket, so it can be
// compiled natively and fuzzed.

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The control encoding: 8-bit (a character below 256 is its own byte, anything else
// "?"), or UTF-8 once the server has accepted the UTF8 option.
enum class FtpControlEncoding { EightBit, Utf8 };
std::string EncodeControl(const std::wstring& text, FtpControlEncoding encoding);
std::wstring DecodeControl(const std::string& bytes, FtpControlEncoding encoding);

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

// ---- Listings ------------------------------------------------------------------------

enum class FtpItemType { File, Directory, Link, BlockDevice, CharDevice, Pipe, Socket };

struct FtpListItem {
    std::wstring FileName;
    FtpItemType ItemType = FtpItemType::File;
    std::int64_t Size = -1;   // -1: no size fact
    std::wstring Modified;    // the modify fact as sent (YYYYMMDDHHMMSS[.sss], UTC)
    std::wstring Permissions; // the perm fact
    std::wstring UniqueId;    // the unique fact
};

// Cuts listing bytes that arrive in pieces into lines at LF (a CR before it dropped), empty
// lines left out, and hands each line on as soon as it is complete; only the line not yet
// complete is held, in a buffer that never grows beyond maxLine bytes of room.
class ListingLineSplitter {
public:
    using LineSink = std::function<void(std::string_view line)>;
    explicit ListingLineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}
    void Feed(const char* data, std::size_t size, const LineSink& sink);
    // The last line, when the bytes did not end with LF.
    void Finish(const LineSink& sink);

private:
    void Hold(const char* data, std::size_t size);
    void Pass(std::string_view line, const LineSink& sink);
    std::string partial_;
    std::size_t maxLine_;
};

// Splits listing bytes at LF (a CR before it dropped); empty lines are left out.
std::vector<std::string> SplitListingLines(const std::string& bytes);
// One MLSD line ("fact=value;fact=value; name"), its bytes as received. The item holds the
// name and the facts it keeps, each at most twice the line's bytes as UTF-16.
FtpListItem ParseMlsdLine(std::string_view line);

// The date a LIST line is read against: a Unix line names no year for a date within the
// last half year, so it lies in this year unless its month is still to come.
struct FtpListDate {
    int Year = 1970;
    int Month = 1;
};
// One LIST line, already decoded by the control encoding, in the Unix ("ls -l") or the DOS
// (IIS) format; nullopt when it is in neither. Modified is "YYYYMMDDHHMMSS" in the server's
// own time (a LIST line carries no zone), seconds 00; a Unix line with a year has 0000 as
// its time. A link's name is cut before " -> ".
std::optional<FtpListItem> ParseListLine(const std::wstring& line, const FtpListDate& today);
// Whether a line is the "total N" line that opens an "ls -l" listing.
bool IsListTotalLine(const std::wstring& line);
// A listed name that may reach a caller: no CR, LF or NUL in it (either could end or split
// the name in a command or a path made from it).
bool IsAcceptableListName(const std::wstring& name);
