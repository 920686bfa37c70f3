/*
 * Zip archives built and read entirely in memory through libzip buffer sources. Each handle is
 * tied to a deleter or released by hand before every throw, and ownership moves on success: an
 * archive opened from a source owns that source, and an added entry's source belongs to the
 * archive.
 */
#include "platform/Zip.h"

#include <zip.h>

#include <memory>

namespace kestro {

namespace {

// The text is copied into a string before zip_error_fini releases the error's storage.
std::string ErrorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// zip_discard drops an archive without writing it, which is all a read-only archive needs.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct SourceFreer {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Deflate packs at most about 1032 bytes into one; an entry that claims more is damaged.
constexpr zip_uint64_t MaxDeflateRatio = 1100;

// Entries carry a fixed time, so the same values always give the same bytes
// (3 January 1980: early in the archive format's first year in every time zone).
constexpr time_t FixedEntryTime = 315532800 + 2 * 86400;

}  // namespace

std::string ZipSingleEntry(const std::string& entryName, const std::string& content) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source that the archive is written into; the unique_ptr frees it on every
    // exit, including after a failed open.
    std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) throw EZipError("Cannot create a zip archive in memory: " + ErrorText(&error));
    // The archive lives in this source: keep it past zip_close to read it back.
    zip_source_keep(buffer.get());
    // ZIP_TRUNCATE lets the empty source start a new archive.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) throw EZipError("Cannot create a zip archive in memory: " + ErrorText(&error));
    zip_error_fini(&error);
    // The entry reads the bytes of content without taking them over, so content has to stay alive
    // until zip_close has written the archive.
    zip_source_t* entry = zip_source_buffer(archive, content.data(), content.size(), 0);
    // The entry just added is the archive's only one, so its index is 0.
    if (!entry || zip_file_add(archive, entryName.c_str(), entry, ZIP_FL_ENC_GUESS) < 0 ||
        zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_mtime(archive, 0, FixedEntryTime, 0) < 0) {
        // When zip_file_add failed the entry count is still 0 and the entry source is still ours
        // to free; once added, the archive owns it and zip_discard frees it.
        if (entry && zip_get_num_entries(archive, 0) == 0) zip_source_free(entry);
        // The message is copied before zip_discard frees the archive that holds it.
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        throw EZipError("Cannot add " + entryName + " to a zip archive: " + text);
    }
    // zip_close writes the archive into the kept buffer source; on failure the archive is still
    // open and must be discarded.
    if (zip_close(archive) < 0) {
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        throw EZipError("Cannot finish a zip archive in memory: " + text);
    }
    zip_stat_t st;
    if (zip_source_stat(buffer.get(), &st) < 0 || zip_source_open(buffer.get()) < 0)
        throw EZipError("Cannot read back a zip archive built in memory");
    std::string bytes(static_cast<size_t>(st.size), '\0');
    // Reading is skipped for a size of 0, so an empty buffer compares equal to 0 bytes read.
    zip_int64_t got = bytes.empty() ? 0 : zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (got != static_cast<zip_int64_t>(bytes.size()))
        throw EZipError("Cannot read back a zip archive built in memory");
    return bytes;
}

std::string UnzipEntry(const std::string& archive, const std::string& entryName) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the caller's bytes in place, which live as long as this call does.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) throw EZipError("Cannot read a zip archive: " + ErrorText(&error));
    // ZIP_CHECKCONS asks libzip to check the archive's structure on open; on success the archive
    // owns the source, on failure the source is still ours and is freed below.
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        zip_source_free(source);
        throw EZipError("Cannot read a zip archive: " + ErrorText(&error));
    }
    zip_error_fini(&error);
    zip_int64_t index = zip_name_locate(zip.get(), entryName.c_str(), ZIP_FL_NOCASE);
    if (index < 0) throw EZipError("The zip archive has no entry " + entryName);
    zip_stat_t st;
    // Both sizes must be known for the size check that follows.
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_SIZE))
        throw EZipError("Cannot read the entry " + entryName + " of a zip archive: " + zip_strerror(zip.get()));
    // The claimed size is checked before memory is taken for it: with comp_size 1000 the entry may
    // hold up to 1000 * 1100 + 1024 = 1,101,024 bytes, so a claim of 2 MB is refused.
    if (st.comp_size > archive.size() || st.size > st.comp_size * MaxDeflateRatio + 1024)
        throw EZipError("The entry " + entryName + " of a zip archive is damaged: it claims " +
                        std::to_string(st.size) + " bytes");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) throw EZipError("Cannot open the entry " + entryName + " of a zip archive: " + zip_strerror(zip.get()));
    std::string content(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = content.empty() ? 0 : zip_fread(file.get(), content.data(), content.size());
    // One more read must find the end and lets libzip check the CRC.
    char extra;
    zip_int64_t after = zip_fread(file.get(), &extra, 1);
    // A short read, or any byte past the claimed size, means the entry does not match its header.
    if (got != static_cast<zip_int64_t>(content.size()) || after != 0)
        throw EZipError("The entry " + entryName + " of a zip archive is damaged: " + zip_file_strerror(file.get()));
    return content;
}

}  // namespace kestro
