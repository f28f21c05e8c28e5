#pragma once
// The platform-free reading of folder listings: the data connection's bytes cut into lines as
// they arrive, MLSD lines ("fact=value;... name") and LIST lines in the Unix ("ls -l") or the
// DOS (IIS) format, and the reader that makes one listing's items of them, no line kept. Nothing
// here throws or touches a socket, so it can be compiled natively and fuzzed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/FtpProtocol.h"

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

// The items of one listing, read as its bytes arrive: each line is parsed as soon as it is
// complete and not kept. An MLSD listing's every line is an item. A LIST listing's lines are
// decoded by the control encoding; a first line "total N" is left out; after the first line
// in neither LIST format, or longer than maxListLine bytes, the rest are counted, not kept, and
// the listing is unreadable.
class FtpListingReader {
public:
    enum class Format { Mlsd, List };
    struct Limits {
        std::size_t MaxLine;     // the bytes of the longest line (the room its buffer may take)
        std::size_t MaxEntries;  // its entries (non-empty lines)
        std::size_t MaxListLine; // the bytes of a LIST line that is read as an entry
    };
    FtpListingReader(Format format, FtpControlEncoding encoding, FtpListDate today, Limits limits);
    FtpListingReader(const FtpListingReader&) = delete;
    FtpListingReader& operator=(const FtpListingReader&) = delete;

    // Takes the next bytes; false once the listing has more than MaxEntries entries, and from
    // then on it takes nothing more.
    bool Feed(const char* data, std::size_t size);
    // The last line, when the bytes did not end with LF; false as Feed.
    bool Finish();

    // The entries counted so far (at most MaxEntries + 1).
    std::size_t Entries() const { return entries_; }
    // Whether a LIST line in neither format came: the listing then has no items.
    bool Unreadable() const { return unreadable_; }
    // The items read (none when Unreadable), handed over.
    std::vector<FtpListItem> TakeItems();

private:
    void Take(std::string_view line);

    Format format_;
    FtpControlEncoding encoding_;
    FtpListDate today_;
    Limits limits_;
    ListingLineSplitter lines_;
    ListingLineSplitter::LineSink take_;
    std::vector<FtpListItem> items_;
    std::size_t entries_ = 0;
    bool unreadable_ = false;
};
