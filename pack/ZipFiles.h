#pragma once
// The ZIP pair of the packing window: one file into a ZIP archive, and a ZIP archive
// unpacked into a folder. Neither shows anything; the answer alone tells. Both stream the
// data in chunks, so memory stays flat whatever the size.

#include <string>

// Writes ArchiveName (an existing file there is replaced) holding the one deflated entry
// Filename under its file-name part. The archive is written under a temporary name beside
// it and renamed onto ArchiveName when complete: no when any step failed, and then the old
// archive is as it was and nothing else is left. A file that could reach 4 GiB packed or
// unpacked makes a ZIP64 archive; any other, the plain form of the format.
bool ZipFile(const std::wstring& ArchiveName, const std::wstring& Filename);

// The renames and deletions by which an unpacking run puts its files in place and, after a
// failure, takes them back. The platform's own calls by default; each may fail.
class ZipNameOps {
public:
    virtual ~ZipNameOps() = default;
    // Renames from to to; never replaces an existing entry.
    virtual bool Move(const std::wstring& from, const std::wstring& to);
    // Deletes the file, also a read-only one.
    virtual bool Remove(const std::wstring& path);
};

// Unpacks every entry of ArchiveName into Path, keeping the entries' folders, times and (for
// entries made on MS-DOS) attributes. The structure and every name are checked first; each
// entry is then inflated once into a temporary file beside its target, its size and CRC-32
// checked as the data passes, and only when all are written are they renamed onto their
// targets (an existing target is first renamed aside, under a temporary name "~zip….tmp"). No
// when any step failed: then every target is put back as it was, and the temporary files and
// the folders the run created (while empty) are gone. Nothing is written through a link: a
// folder below Path that is a link answers no, and a target that is a link is renamed aside
// as its own entry, never written into.
//
// The archive is read as pack/ZipArchive.h reads it: ZIP64, data before and after the archive
// and folders marked by the MS-DOS folder attribute are taken; methods other than stored and
// deflate, encryption, entries that share bytes and unsafe names are refused.
//
// *problem (when given) receives what went wrong, "" when nothing did; an archive refused for
// its content is named with the reason. When a target cannot be put back (the new file
// cannot be removed, the renamed-aside original cannot be renamed back), the text names every
// such file and every file left under a temporary name, each with its path; so it does when
// the run succeeded but a renamed-aside original could not be removed afterwards (the answer
// is then yes).
bool UnZipFile(const std::wstring& ArchiveName, const std::wstring& Path,
               std::wstring* problem = nullptr);
bool UnZipFile(const std::wstring& ArchiveName, const std::wstring& Path, std::wstring* problem,
               ZipNameOps& ops);
