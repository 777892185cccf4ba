#pragma once
// Local files of uploads and downloads: the upload query, private transfer files with
// unpredictable names, and zlib compression of whole files.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace adrelon::transport {

// Query + "?convert=" + (-1|0) + "&antivirus=" + (-1|0), then "&created=yyyy-mm-dd hh:nn:ss"
// when created is positive.
std::string BuildUploadQuery(std::string_view query, bool convert, common::TDateTime created, bool antivirus);

// The last path part of a name the server sent ("/" and "\" both separate); control
// characters dropped; "." and ".." give an empty name.
std::string FileBaseName(std::string_view name);

// dataDirectory with a trailing "/", created 0700 when missing. Throws TransportError
// (Setup) "Invalid data directory" when it is empty or cannot be made.
std::string PrepareDataDirectory(const std::string& dataDirectory);

// A new empty file (0600, never an existing file or link) with an unpredictable name
// "<32 hex digits>.tmp" in folder. Removes itself when destroyed unless Keep was called.
class TransferFile {
public:
    explicit TransferFile(const std::string& folder);
    ~TransferFile();
    TransferFile(const TransferFile&) = delete;
    TransferFile& operator=(const TransferFile&) = delete;

    const std::string& Name() const { return name_; }
    int Fd() const { return fd_; }
    // Appends bytes; throws TransportError (File) on failure.
    void Write(const char* data, size_t size);
    // Flushes and closes the descriptor; throws TransportError (File) on failure.
    void CloseFile();
    // The file stays when this object goes away; returns its name.
    std::string Keep();

private:
    std::string name_;
    int fd_ = -1;
    bool keep_ = false;
};

// Compresses source into destination (one zlib stream, level 1). Throws TransportError
// (File) "Error compressing file" with the cause.
void CompressFileTo(const std::string& source, TransferFile& destination);

// The file an upload sends: fileName itself (checked to be a regular file) or, with compress,
// a compressed copy in a private transfer file that lives as long as this object.
struct UploadSource {
    std::string Name;
    std::unique_ptr<TransferFile> Compressed;
};
UploadSource PrepareUploadSource(const std::string& fileName, bool compress, const std::string& dataDirectory);

// Inflates source (one zlib stream) into destination; more than limit bytes of output is
// an error. Throws TransportError (File) "Error decompressing file" with the cause.
void InflateFileTo(const std::string& source, TransferFile& destination, uint64_t limit);

// The size of a regular file; throws TransportError (File) when it does not exist.
uint64_t RegularFileSize(const std::string& fileName);

} // namespace adrelon::transport
