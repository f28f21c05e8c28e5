#include "pack/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>
#include <optional>

#include "pack/SafeNames.h"
#include "util/Utf8.h"

namespace zip {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56; // without extensible data
constexpr std::size_t kZip64LocatorSize = 20;
// The largest comment of an end record: the search for it goes no further back.
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45; // ZIP64
// Hosts whose external attributes are the MS-DOS ones, and the folder attribute among them.
constexpr std::uint8_t kHostMsDos = 0, kHostNtfs = 11;
constexpr std::uint32_t kDosFolder = 0x10;

// The offsets of the fields read or patched, from the start of their record; every field is
// little-endian. The local file header:
namespace local_header {
constexpr std::size_t kCrc32 = 14; // then the compressed and the uncompressed size
constexpr std::size_t kFileNameLength = 26;
constexpr std::size_t kExtraFieldLength = 28;
} // namespace local_header

// The central directory file header:
namespace central_header {
constexpr std::size_t kVersionMadeBy = 4; // its high byte: the host system
constexpr std::size_t kFlags = 8;         // the general purpose bit flag
constexpr std::size_t kCompressionMethod = 10;
constexpr std::size_t kLastModTime = 12;
constexpr std::size_t kLastModDate = 14;
constexpr std::size_t kCrc32 = 16;
constexpr std::size_t kCompressedSize = 20;
constexpr std::size_t kUncompressedSize = 24;
constexpr std::size_t kFileNameLength = 28;
constexpr std::size_t kExtraFieldLength = 30;
constexpr std::size_t kFileCommentLength = 32;
constexpr std::size_t kExternalAttributes = 38;
constexpr std::size_t kLocalHeaderOffset = 42;
} // namespace central_header

// The end of central directory record:
namespace end_record {
// (The comment's length at 20 and the comment are not read: what follows the record is not
// the archive's.)
constexpr std::size_t kThisDisk = 4, kCentralDirectoryDisk = 6, kEntriesOnThisDisk = 8,
                      kEntriesInAll = 10, kCentralDirectorySize = 12, kCentralDirectoryOffset = 16;
} // namespace end_record

// The ZIP64 end of central directory record (its size field counts the bytes after itself)
// and its locator, which stands right before the end record.
namespace zip64_end {
constexpr std::size_t kRecordSize = 4, kThisDisk = 16, kCentralDirectoryDisk = 20,
                      kEntriesOnThisDisk = 24, kEntriesInAll = 32, kCentralDirectorySize = 40,
                      kCentralDirectoryOffset = 48;
// The record's bytes that its size field does not count: the signature and the field.
constexpr std::size_t kUncounted = 12;
} // namespace zip64_end
namespace zip64_locator {
constexpr std::size_t kRecordDisk = 4, kRecordOffset = 8, kDisks = 16;
} // namespace zip64_locator

// An extra field block (a header of id and data size, then the data), and the data of the
// Info-ZIP Unicode path field: a version, the CRC-32 of the header's name, the UTF-8 name.
namespace extra_field {
constexpr std::size_t kHeaderSize = 4, kDataSize = 2;
constexpr std::size_t kUnicodePathVersion = 0, kUnicodePathNameCrc32 = 1, kUnicodePathName = 5;
} // namespace extra_field

std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t U32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(U16(b, at)) |
           (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

std::uint64_t U64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(U32(b, at)) |
           (static_cast<std::uint64_t>(U32(b, at + 4)) << 32);
}

void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

[[noreturn]] void Fail(const std::wstring& what) {
    throw ZipError(L"Archiwum ZIP: " + what);
}

// A name in strict UTF-8: false for bytes that are not well-formed UTF-8 (an overlong form,
// a surrogate, a value past U+10FFFF, a cut or stray byte), which no name may carry.
bool DecodeUtf8(std::string_view bytes, std::wstring& out) {
    bool valid = false;
    out = FromUtf8(bytes, &valid);
    return valid;
}

// The UTF-8 form of a name; a name with an unpaired UTF-16 surrogate has none.
std::string EncodeUtf8(const std::wstring& text) {
    bool valid = false;
    std::string out = ToUtf8(text, &valid);
    if (!valid) Fail(L"nazwa zawiera niesparowany znak zastępczy UTF-16");
    return out;
}

// Names without the UTF-8 flag are in code page 437, the format's original one.
std::wstring DecodeCp437(std::string_view bytes) {
    static constexpr wchar_t kHigh[] =
        L"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
        L"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
    static_assert(sizeof kHigh / sizeof kHigh[0] == 129, "128 characters");
    std::wstring out;
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        out.push_back(b < 0x80 ? static_cast<wchar_t>(b) : kHigh[b - 0x80]);
    }
    return out;
}

// The first block of an extra field for which take(id, data) answers true, in order; false
// when none does. A block that runs past the field's end ends the search.
template <class Take>
bool FindExtraBlock(std::string_view extra, Take take) {
    using namespace extra_field;
    for (std::size_t at = 0; at + kHeaderSize <= extra.size();) {
        const std::uint16_t id = U16(extra, at);
        const std::uint16_t size = U16(extra, at + kDataSize);
        const std::size_t data = at + kHeaderSize;
        if (data + size > extra.size()) return false;
        if (take(id, extra.substr(data, size))) return true;
        at = data + size;
    }
    return false;
}

// The Info-ZIP Unicode path field, when it is present and belongs to this raw name.
bool UnicodePathFromExtra(std::string_view extra, std::string_view rawName, std::wstring& out) {
    using namespace extra_field;
    bool decoded = false;
    return FindExtraBlock(extra,
                          [&](std::uint16_t id, std::string_view data) {
                              if (id != kUnicodePathField || data.size() < kUnicodePathName ||
                                  data[kUnicodePathVersion] != 1 ||
                                  U32(data, kUnicodePathNameCrc32) != Crc32(rawName))
                                  return false;
                              decoded = DecodeUtf8(data.substr(kUnicodePathName), out);
                              return true;
                          }) &&
           decoded;
}

bool EndsInSeparator(const std::wstring& name) {
    return !name.empty() && (name.back() == L'/' || name.back() == L'\\');
}

// The refusal of a method other than stored and deflate, named where it is a known one.
std::wstring UnsupportedMethod(std::uint16_t method) {
    static const struct {
        std::uint16_t method;
        const wchar_t* name;
    } kKnown[] = {{1, L"Shrink"}, {6, L"Implode"}, {9, L"Deflate64"},
                  {12, L"bzip2"}, {14, L"LZMA"},   {93, L"Zstandard"},
                  {95, L"XZ"},    {98, L"PPMd"},   {99, L"szyfrowanie AES"}};
    std::wstring text = L"nieobsługiwana metoda kompresji " + std::to_wstring(method);
    for (const auto& known : kKnown)
        if (known.method == method) text += std::wstring(L" (") + known.name + L")";
    return text;
}

// Sizes and offsets the format holds without ZIP64: all ones is ZIP64's marker (and a count
// of all ones in 16 bits).
constexpr std::uint64_t kLimit32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMarker16 = 0xFFFF;

// The sizes and offset of a central directory record whose 32-bit fields hold the marker,
// from the record's ZIP64 extra field, which holds just those, in this order. Without that
// field the markers are the values themselves.
void TakeZip64Values(std::string_view extra, std::uint64_t& uncompressed, std::uint64_t& compressed,
                     std::uint64_t& localStart) {
    std::string_view values;
    if (!FindExtraBlock(extra, [&](std::uint16_t id, std::string_view data) {
            if (id != kZip64Field) return false;
            values = data;
            return true;
        }))
        return;
    std::size_t at = 0;
    for (std::uint64_t* field : {&uncompressed, &compressed, &localStart}) {
        if (*field != kLimit32) continue;
        if (at + 8 > values.size()) Fail(L"pole ZIP64 pozycji jest za krótkie");
        *field = U64(values, at);
        at += 8;
    }
}

// Where an end record places the central directory, once checked.
struct DirectoryPlace {
    std::uint64_t count = 0; // entries
    std::uint64_t start = 0; // where the directory is in the input
    std::uint64_t size = 0;
    // How much further on than the archive's offsets say everything lies: the length of the
    // data before the archive.
    std::uint64_t shift = 0;
};

bool SignatureAt(Input& in, std::uint64_t at, std::uint32_t signature) {
    char bytes[4];
    in.ReadAt(at, bytes, sizeof bytes);
    return U32(std::string_view(bytes, sizeof bytes), 0) == signature;
}

// Where the ZIP64 end record is: where the locator at locatorAt says, or right before the
// locator, where data before the archive has moved it (a record without extensible data).
std::uint64_t FindZip64End(Input& in, std::uint64_t declared, std::uint64_t locatorAt) {
    using namespace zip64_end;
    if (locatorAt < kZip64EndSize) Fail(L"brak rekordu końca katalogu ZIP64");
    char bytes[kZip64EndSize];
    const std::string_view record(bytes, sizeof bytes);
    if (declared <= locatorAt - kZip64EndSize) {
        in.ReadAt(declared, bytes, sizeof bytes);
        if (U32(record, 0) == kZip64EndSignature &&
            U64(record, kRecordSize) >= kZip64EndSize - kUncounted &&
            U64(record, kRecordSize) <= locatorAt - declared - kUncounted)
            return declared;
    }
    const std::uint64_t before = locatorAt - kZip64EndSize;
    in.ReadAt(before, bytes, sizeof bytes);
    if (U32(record, 0) == kZip64EndSignature &&
        U64(record, kRecordSize) == kZip64EndSize - kUncounted)
        return before;
    Fail(L"brak rekordu końca katalogu ZIP64");
}

// The central directory of the end record at endAt (its fixed part): counts and bounds
// checked, and a directory record found where it begins. Throws ZipError for an end record
// that gives no such directory.
DirectoryPlace PlaceDirectory(Input& in, std::uint64_t endAt, std::string_view end) {
    std::uint64_t disk, centralDisk, onDisk, count, size, offset;
    {
        using namespace end_record;
        disk = U16(end, kThisDisk);
        centralDisk = U16(end, kCentralDirectoryDisk);
        onDisk = U16(end, kEntriesOnThisDisk);
        count = U16(end, kEntriesInAll);
        size = U32(end, kCentralDirectorySize);
        offset = U32(end, kCentralDirectoryOffset);
    }
    // The directory ends where the end records begin: at the ZIP64 end record when a
    // locator stands before the end record.
    std::uint64_t recordsAt = endAt;
    if (endAt >= kZip64LocatorSize &&
        SignatureAt(in, endAt - kZip64LocatorSize, kZip64LocatorSignature)) {
        const std::uint64_t locatorAt = endAt - kZip64LocatorSize;
        char bytes[kZip64EndSize];
        in.ReadAt(locatorAt, bytes, kZip64LocatorSize);
        const std::string_view locator(bytes, kZip64LocatorSize);
        {
            using namespace zip64_locator;
            if (U32(locator, kRecordDisk) != 0 || U32(locator, kDisks) > 1)
                Fail(L"archiwa wieloczęściowe nie są obsługiwane");
            recordsAt = FindZip64End(in, U64(locator, kRecordOffset), locatorAt);
        }
        in.ReadAt(recordsAt, bytes, kZip64EndSize);
        const std::string_view record(bytes, kZip64EndSize);
        // A field of the end record holds the marker, or the value of the ZIP64 record.
        auto take = [](std::uint64_t& field, std::uint64_t marker, std::uint64_t wide) {
            if (field != marker && field != wide)
                Fail(L"rekord końca katalogu nie zgadza się z rekordem ZIP64");
            field = wide;
        };
        using namespace zip64_end;
        take(disk, kMarker16, U32(record, kThisDisk));
        take(centralDisk, kMarker16, U32(record, kCentralDirectoryDisk));
        take(onDisk, kMarker16, U64(record, kEntriesOnThisDisk));
        take(count, kMarker16, U64(record, kEntriesInAll));
        take(size, kLimit32, U64(record, kCentralDirectorySize));
        take(offset, kLimit32, U64(record, kCentralDirectoryOffset));
    }

    // Counts.
    if (disk != 0 || centralDisk != 0 || onDisk != count)
        Fail(L"archiwa wieloczęściowe nie są obsługiwane");
    if (count > size / kCentralSize) Fail(L"liczba pozycji nie mieści się w katalogu");

    // Bounds: the directory lies before the end records, where the end record says or,
    // after data before the archive, right before them.
    if (size > recordsAt) Fail(L"katalog centralny poza plikiem");
    const std::uint64_t endsAtRecords = recordsAt - size;
    if (offset <= endsAtRecords && (count == 0 || SignatureAt(in, offset, kCentralSignature)))
        return {count, offset, size, 0};
    if (offset < endsAtRecords && count > 0 && SignatureAt(in, endsAtRecords, kCentralSignature))
        return {count, endsAtRecords, size, endsAtRecords - offset};
    Fail(offset > endsAtRecords ? L"katalog centralny poza plikiem"
                                : L"zła sygnatura rekordu katalogu");
}

// Releases the zlib stream on every path.
struct Deflater {
    z_stream z{};
    Deflater() {
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            Fail(L"nie można zainicjować kompresji deflate");
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

struct Inflater {
    z_stream z{};
    Inflater() {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail(L"nie można zainicjować dekompresji");
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Views of the central directory through one buffer that moves forward with the reading.
class DirectoryWindow {
public:
    DirectoryWindow(Input& in, std::uint64_t end, std::size_t chunk)
        : in_(in), end_(end), chunk_(chunk) {}

    // The bytes [offset, offset + size), which the caller has checked lie before the end;
    // valid until the next call.
    std::string_view View(std::uint64_t offset, std::size_t size) {
        if (offset < start_ || offset + size > start_ + buffer_.size()) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max(chunk_, size), end_ - offset));
            buffer_.resize(want);
            in_.ReadAt(offset, buffer_.data(), want);
            start_ = offset;
        }
        return std::string_view(buffer_).substr(static_cast<std::size_t>(offset - start_), size);
    }

private:
    Input& in_;
    std::uint64_t end_;
    std::size_t chunk_;
    std::string buffer_;
    std::uint64_t start_ = 0;
};

} // namespace

std::uint32_t Crc32(std::string_view data, std::uint32_t crc) {
    uLong value = crc;
    const auto* p = reinterpret_cast<const Bytef*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        const uInt n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        value = crc32(value, p, n);
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(value);
}

void MemoryInput::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    if (offset > bytes_.size() || size > bytes_.size() - offset) Fail(L"odczyt poza plikiem");
    std::memcpy(buffer, bytes_.data() + offset, size);
}

std::size_t MemoryInput::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size() - read_);
    std::memcpy(buffer, bytes_.data() + read_, n);
    read_ += n;
    return n;
}

void StringOutput::Patch(std::uint64_t offset, const char* data, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) Fail(L"zapis poza plikiem");
    std::memcpy(bytes.data() + offset, data, size);
}

void WriteSingleEntryArchive(const NewEntry& entry, Source& data, PatchableOutput& out,
                             std::size_t chunk) {
    const std::string name = EncodeUtf8(entry.name);
    if (name.empty() || name.size() > 0xFFFF) Fail(L"nieprawidłowa długość nazwy pozycji");
    chunk = std::max<std::size_t>(chunk, 64);

    // The form is chosen before the data passes, from the size known then. Deflate adds at
    // most a few bytes to a block it cannot shrink (a block holds at least 16 KiB): a
    // thousandth more and 64 KiB bound the packed size with room to spare.
    constexpr std::size_t kLocalZip64Extra = 4 + 16;
    const bool zip64 = entry.size >= kLimit32 ||
                       kLocalSize + name.size() + entry.size + entry.size / 1000 + 0x10000 >=
                           kLimit32 - kLocalZip64Extra;

    std::uint32_t crc = 0;
    std::uint64_t size = 0, packed = 0;
    // A size in a 32-bit field: the marker where the ZIP64 extra field holds it.
    auto field32 = [&](std::uint64_t value, bool inExtra) {
        return static_cast<std::uint32_t>(inExtra ? kLimit32 : value);
    };
    auto header = [&](std::string& to, bool central) {
        // The local header's ZIP64 field holds both sizes, filled in once known; the central
        // header's only those that 32 bits cannot hold.
        const bool sizeInExtra = zip64 && (!central || size >= kLimit32);
        const bool packedInExtra = zip64 && (!central || packed >= kLimit32);
        std::string extra;
        if (sizeInExtra || packedInExtra) {
            Put16(extra, kZip64Field);
            Put16(extra, (sizeInExtra ? 8 : 0) + (packedInExtra ? 8 : 0));
            if (sizeInExtra) Put64(extra, size);
            if (packedInExtra) Put64(extra, packed);
        }
        const std::uint16_t version = zip64 ? kVersion45 : kVersion20;
        Put32(to, central ? kCentralSignature : kLocalSignature);
        if (central) Put16(to, version); // made by: MS-DOS host
        Put16(to, version);
        Put16(to, kFlagUtf8);
        Put16(to, Z_DEFLATED);
        Put16(to, entry.dosTime);
        Put16(to, entry.dosDate);
        Put32(to, crc);
        Put32(to, field32(packed, packedInExtra));
        Put32(to, field32(size, sizeInExtra));
        Put16(to, static_cast<std::uint32_t>(name.size()));
        Put16(to, static_cast<std::uint32_t>(extra.size()));
        if (central) {
            Put16(to, 0); // comment length
            Put16(to, 0); // disk number
            Put16(to, 0); // internal attributes
            Put32(to, entry.externalAttributes);
            Put32(to, 0); // offset of the local header
        }
        to += name;
        to += extra;
    };
    std::string local;
    header(local, false); // CRC-32 and sizes are filled in once the data has passed
    out.Write(local.data(), local.size());

    Deflater d;
    z_stream& z = d.z;
    std::string in(chunk, '\0'), buffer(chunk, '\0');
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(chunk);
    // Data that outgrows the 32-bit form chosen from the announced size: the file grew.
    auto outgrown = [&] {
        if (!zip64 && (size >= kLimit32 || local.size() + packed >= kLimit32))
            Fail(L"plik urósł w czasie pakowania ponad 4 GiB, a archiwum zaczęto bez "
                 L"rozszerzenia ZIP64");
    };
    // Only whole buffers are written until the last.
    auto flush = [&] {
        const std::size_t n = chunk - z.avail_out;
        packed += n;
        outgrown();
        out.Write(buffer.data(), n);
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(chunk);
    };
    for (bool end = false; !end;) {
        const std::size_t n = data.Read(in.data(), chunk);
        end = n == 0;
        size += n;
        outgrown();
        crc = Crc32(std::string_view(in.data(), n), crc);
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            const int rc = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) Fail(L"kompresja deflate nie powiodła się");
            if (z.avail_out == 0) {
                flush();
                continue;
            }
            if (end && rc != Z_STREAM_END) Fail(L"kompresja deflate nie powiodła się");
            break;
        }
    }
    flush();

    std::string filled;
    Put32(filled, crc);
    if (zip64) {
        out.Patch(local_header::kCrc32, filled.data(), filled.size());
        filled.clear();
        Put64(filled, size);
        Put64(filled, packed);
        out.Patch(kLocalSize + name.size() + extra_field::kHeaderSize, filled.data(),
                  filled.size());
    } else {
        Put32(filled, static_cast<std::uint32_t>(packed));
        Put32(filled, static_cast<std::uint32_t>(size));
        out.Patch(local_header::kCrc32, filled.data(), filled.size());
    }

    const std::uint64_t centralStart = local.size() + packed;
    std::string tail;
    header(tail, true);
    const std::size_t centralSize = tail.size();
    if (zip64) {
        Put32(tail, kZip64EndSignature);
        Put64(tail, kZip64EndSize - zip64_end::kUncounted);
        Put16(tail, kVersion45); // made by: MS-DOS host
        Put16(tail, kVersion45);
        Put32(tail, 0); // this disk
        Put32(tail, 0); // disk of the central directory
        Put64(tail, 1); // entries on this disk
        Put64(tail, 1); // entries in all
        Put64(tail, centralSize);
        Put64(tail, centralStart);
        Put32(tail, kZip64LocatorSignature);
        Put32(tail, 0); // disk of the ZIP64 end record
        Put64(tail, centralStart + centralSize);
        Put32(tail, 1); // disks in all
    }
    Put32(tail, kEndSignature);
    Put16(tail, 0); // this disk
    Put16(tail, 0); // disk of the central directory
    Put16(tail, 1); // entries on this disk
    Put16(tail, 1); // entries in all
    Put32(tail, static_cast<std::uint32_t>(centralSize));
    Put32(tail, field32(centralStart, centralStart >= kLimit32));
    Put16(tail, 0); // comment length
    out.Write(tail.data(), tail.size());
}

Reader::Reader(Input& archive, std::size_t chunk)
    : archive_(archive), chunk_(std::max<std::size_t>(chunk, 64)) {
    // Signature: the end record, searched for from the back; the first one that gives a
    // directory is the archive's.
    const std::uint64_t size = archive.Size();
    if (size < kEndSize) Fail(L"plik za krótki");
    std::optional<DirectoryPlace> place;
    {
        std::string tail(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kLongestComment)),
            '\0');
        const std::uint64_t tailStart = size - tail.size();
        archive.ReadAt(tailStart, tail.data(), tail.size());
        // What was wrong with the end record nearest the end, when none gives a directory.
        std::exception_ptr refusal;
        for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0 && !place;) {
            if (U32(tail, at) != kEndSignature) continue;
            try {
                place = PlaceDirectory(archive, tailStart + at,
                                       std::string_view(tail).substr(at, kEndSize));
            } catch (const ZipError&) {
                if (!refusal) refusal = std::current_exception();
            }
        }
        if (!place && refusal) std::rethrow_exception(refusal);
        if (!place) Fail(L"brak rekordu końca katalogu (zła sygnatura)");
    }

    // Bounds: each record inside the directory, each local header and its data before the
    // directory. Offsets are the archive's, moved past the data before it.
    const std::uint64_t centralStart = place->start;
    const std::uint64_t centralEnd = centralStart + place->size;
    const std::uint64_t declaredCentralStart = centralStart - place->shift;
    DirectoryWindow central(archive, centralEnd, chunk_);
    std::uint64_t at = centralStart;
    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(place->count, 0x10000)));
    for (std::uint64_t i = 0; i < place->count; ++i) {
        if (at + kCentralSize > centralEnd) Fail(L"rekord katalogu poza katalogiem");
        const std::string_view record = central.View(at, kCentralSize);
        if (U32(record, 0) != kCentralSignature) Fail(L"zła sygnatura rekordu katalogu");
        using namespace central_header;
        Entry e;
        e.hostSystem = static_cast<std::uint8_t>(U16(record, kVersionMadeBy) >> 8);
        e.flags = U16(record, kFlags);
        e.method = U16(record, kCompressionMethod);
        e.dosTime = U16(record, kLastModTime);
        e.dosDate = U16(record, kLastModDate);
        e.crc32 = U32(record, kCrc32);
        e.compressedSize = U32(record, kCompressedSize);
        e.uncompressedSize = U32(record, kUncompressedSize);
        const std::size_t nameLength = U16(record, kFileNameLength);
        const std::size_t extraLength = U16(record, kExtraFieldLength);
        const std::size_t commentLength = U16(record, kFileCommentLength);
        e.externalAttributes = U32(record, kExternalAttributes);
        std::uint64_t localStart = U32(record, kLocalHeaderOffset);
        if (at + kCentralSize + nameLength + extraLength + commentLength > centralEnd)
            Fail(L"nazwa pozycji poza katalogiem");
        const std::string_view nameAndExtra =
            central.View(at + kCentralSize, nameLength + extraLength);
        const std::string_view rawName = nameAndExtra.substr(0, nameLength);
        const std::string_view extra = nameAndExtra.substr(nameLength);
        at += kCentralSize + nameLength + extraLength + commentLength;

        TakeZip64Values(extra, e.uncompressedSize, e.compressedSize, localStart);
        if (e.flags & kFlagEncrypted) Fail(L"zaszyfrowane pozycje nie są obsługiwane");
        if (e.method != 0 && e.method != Z_DEFLATED) Fail(UnsupportedMethod(e.method));
        if (e.method == 0 && e.compressedSize != e.uncompressedSize)
            Fail(L"rozmiary pozycji bez kompresji się różnią");
        if (declaredCentralStart < kLocalSize || localStart > declaredCentralStart - kLocalSize)
            Fail(L"nagłówek lokalny poza plikiem");
        e.localHeaderOffset = localStart + place->shift;
        char localHeader[kLocalSize];
        archive.ReadAt(e.localHeaderOffset, localHeader, kLocalSize);
        const std::string_view local(localHeader, kLocalSize);
        if (U32(local, 0) != kLocalSignature) Fail(L"zła sygnatura nagłówka lokalnego");
        e.dataOffset = e.localHeaderOffset + kLocalSize +
                       U16(local, local_header::kFileNameLength) +
                       U16(local, local_header::kExtraFieldLength);
        if (e.dataOffset > centralStart || e.compressedSize > centralStart - e.dataOffset)
            Fail(L"dane pozycji poza plikiem");

        // Names: decoded, and safe to join to a destination folder.
        if (e.flags & kFlagUtf8) {
            if (!DecodeUtf8(rawName, e.name)) Fail(L"nazwa pozycji nie jest poprawnym UTF-8");
        } else if (!UnicodePathFromExtra(extra, rawName, e.name)) {
            // Archives made on other hosts carry the file system's bytes, UTF-8 nowadays;
            // MS-DOS hosts and bytes that are no UTF-8 mean code page 437.
            if (e.hostSystem == 0 || !DecodeUtf8(rawName, e.name)) e.name = DecodeCp437(rawName);
        }
        e.isFolder =
            EndsInSeparator(e.name) || ((e.hostSystem == kHostMsDos || e.hostSystem == kHostNtfs) &&
                                        (e.externalAttributes & kDosFolder));
        if (!IsSafeStoredName(e.name, true))
            Fail(L"niebezpieczna nazwa pozycji \"" + e.name + L"\"");
        if (e.isFolder && e.uncompressedSize != 0) Fail(L"folder \"" + e.name + L"\" ma dane");
        entries_.push_back(std::move(e));
    }

    // No two entries share bytes of the archive (a local header, data): entries laid over
    // one another make a small archive unpack to a huge amount, and no writer makes them.
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Entry& before = entries_[order[k - 1]];
        const Entry& next = entries_[order[k]];
        if (next.localHeaderOffset < before.dataOffset + before.compressedSize)
            Fail(L"pozycje \"" + before.name + L"\" i \"" + next.name +
                 L"\" nakładają się w archiwum");
    }
}

void Reader::Extract(const Entry& e, Output& out) {
    if (in_.empty()) in_.resize(chunk_);
    std::uint64_t offset = e.dataOffset;
    std::uint64_t left = e.compressedSize;
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    // The next piece of the packed data into the input buffer; its length.
    auto readNext = [&] {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, left));
        archive_.ReadAt(offset, in_.data(), n);
        offset += n;
        left -= n;
        return n;
    };
    if (e.method == 0) {
        while (left > 0) {
            const std::size_t n = readNext();
            crc = Crc32(std::string_view(in_.data(), n), crc);
            out.Write(in_.data(), n);
            produced += n;
        }
    } else {
        if (out_.empty()) out_.resize(chunk_);
        Inflater inflater;
        z_stream& z = inflater.z;
        for (;;) {
            if (z.avail_in == 0 && left > 0) {
                z.avail_in = static_cast<uInt>(readNext());
                z.next_in = reinterpret_cast<Bytef*>(in_.data());
            }
            z.next_out = reinterpret_cast<Bytef*>(out_.data());
            z.avail_out = static_cast<uInt>(chunk_);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t got = chunk_ - z.avail_out;
            if (got > 0) {
                if (produced + got > e.uncompressedSize)
                    Fail(L"pozycja \"" + e.name + L"\" ma więcej danych niż podaje");
                crc = Crc32(std::string_view(out_.data(), got), crc);
                out.Write(out_.data(), got);
                produced += got;
            }
            if (rc == Z_STREAM_END) break;
            // No progress with all the packed data given: the stream is cut short.
            if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z.avail_in == 0 && left == 0 && got == 0))
                Fail(L"uszkodzone dane pozycji \"" + e.name + L"\"");
        }
    }
    if (produced != e.uncompressedSize)
        Fail(L"rozmiar pozycji \"" + e.name + L"\" nie zgadza się z katalogiem");
    if (crc != e.crc32) Fail(L"suma CRC-32 pozycji \"" + e.name + L"\" się nie zgadza");
}

} // namespace zip
