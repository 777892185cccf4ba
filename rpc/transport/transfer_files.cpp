/*
 * Handles the local side of file transfers: the upload query, private temporary files, and
 * whole-file zlib compression and inflation. TransferFile owns one exclusively created file; Write
 * appends to its descriptor, CloseFile closes it, and the destructor removes the file unless Keep
 * was called. CompressFileTo and InflateFileTo stream from a source path into such a file through
 * 64 KiB buffers. PrepareUploadSource ties these together and keeps the compressed copy alive
 * inside the UploadSource it returns.
 */
#include "rpc/transport/transfer_files.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/format.h"
#include "rpc/transport/transport_error.h"

namespace adrelon::transport {

namespace {

// Closes a descriptor when it goes out of scope.
struct FdGuard {
    // A negative value means there is nothing to close.
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

// Each random byte gives two lower-case hex digits, so 16 bytes give 32 characters. A RAND_bytes
// failure throws instead of falling back to a predictable name.
std::string RandomHex(size_t bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        throw TransportError(TransportErrorKind::File, "Cannot make a random file name.");
    std::string out;
    for (const unsigned char b : random) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

int OpenForReading(const std::string& fileName, const std::string& failure) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw TransportError(TransportErrorKind::File, failure + ": " + fileName + ": " + std::strerror(errno) + ".");
    return fd;
}

} // namespace

// Example: "upload" with convert true, created 0 and antivirus false gives
// "upload?convert=-1&antivirus=0". True is sent as -1.
std::string BuildUploadQuery(std::string_view query, bool convert, common::TDateTime created, bool antivirus) {
    std::string q(query);
    q += "?convert=";
    q += convert ? "-1" : "0";
    q += "&antivirus=";
    q += antivirus ? "-1" : "0";
    if (created > 0) q += "&created=" + common::FormatSqlDateTime(created);
    return q;
}

std::string FileBaseName(std::string_view name) {
    // Both separators count, so "dir\sub/a.txt" gives "a.txt".
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string out;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
    // The caller gets an empty name instead of one naming the folder itself or its parent.
    if (out == "." || out == "..") out.clear();
    return out;
}

std::string PrepareDataDirectory(const std::string& dataDirectory) {
    if (dataDirectory.empty() || !common::ForceFolder(dataDirectory, 0700))
        throw TransportError(TransportErrorKind::Setup, "Invalid data directory");
    // The trailing slash lets callers append a file name directly, as TransferFile does.
    return dataDirectory.back() == '/' ? dataDirectory : dataDirectory + "/";
}

TransferFile::TransferFile(const std::string& folder) {
    // O_EXCL and O_NOFOLLOW make open fail instead of reusing an existing file or following a
    // link. Only EEXIST tries a new name, up to 8 times; any other error stops at once, and its
    // errno goes into the message.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        name_ = folder + RandomHex(16) + ".tmp";
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0)
        throw TransportError(TransportErrorKind::File,
                             "Cannot create a transfer file in " + folder + ": " + std::strerror(errno) + ".");
}

// The file is removed even when a write failed, unless Keep was called.
TransferFile::~TransferFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!keep_) ::unlink(name_.c_str());
}

void TransferFile::Write(const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances past what was written; EINTR
        // retries the same bytes.
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TransportError(TransportErrorKind::File,
                                 "Cannot write the transfer file " + name_ + ": " + std::strerror(errno) + ".");
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void TransferFile::CloseFile() {
    if (fd_ < 0) return;
    const int rc = ::close(fd_);
    // fd_ is cleared before the check, so a throw leaves nothing for the destructor to close
    // again, and a repeated call returns at once.
    fd_ = -1;
    if (rc != 0)
        throw TransportError(TransportErrorKind::File,
                             "Cannot write the transfer file " + name_ + ": " + std::strerror(errno) + ".");
}

std::string TransferFile::Keep() {
    // Keep leaves the descriptor open; the destructor still closes it.
    keep_ = true;
    return name_;
}

uint64_t RegularFileSize(const std::string& fileName) {
    // stat follows links, so a link to a regular file passes. Directories and other kinds get the
    // same "does not exist" message.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw TransportError(TransportErrorKind::File, "File \"" + fileName + "\" does not exist");
    return static_cast<uint64_t>(st.st_size);
}

void CompressFileTo(const std::string& source, TransferFile& destination) {
    FdGuard in{OpenForReading(source, "Error compressing file")};
    z_stream z{};
    // Level 1 is zlib's fastest compression.
    if (deflateInit(&z, 1) != Z_OK) throw TransportError(TransportErrorKind::File, "Error compressing file");
    std::vector<char> input(65536), output(65536);
    int flush = Z_NO_FLUSH;
    try {
        // Each pass reads one chunk. A 0-byte read switches to Z_FINISH, so the last pass writes
        // the stream's end and the loop stops.
        do {
            const ssize_t n = ::read(in.fd, input.data(), input.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw TransportError(TransportErrorKind::File,
                                     "Error compressing file: " + source + ": " + std::strerror(errno) + ".");
            }
            flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
            // deflate is called again while it fills the whole output buffer, since more output
            // may be pending; a partly filled buffer means this input is used up.
            do {
                z.next_out = reinterpret_cast<Bytef*>(output.data());
                z.avail_out = static_cast<uInt>(output.size());
                if (deflate(&z, flush) == Z_STREAM_ERROR)
                    throw TransportError(TransportErrorKind::File, "Error compressing file");
                destination.Write(output.data(), output.size() - z.avail_out);
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
    } catch (...) {
        // The zlib state is freed on every path before the original exception is rethrown.
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
}

void InflateFileTo(const std::string& source, TransferFile& destination, uint64_t limit) {
    FdGuard in{OpenForReading(source, "Error decompressing file")};
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw TransportError(TransportErrorKind::File, "Error decompressing file");
    std::vector<char> input(65536), output(65536);
    uint64_t total = 0;
    int rc = Z_OK;
    try {
        // Only Z_STREAM_END ends the loop, so reaching end of file earlier counts as truncated
        // data.
        while (rc != Z_STREAM_END) {
            const ssize_t n = ::read(in.fd, input.data(), input.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw TransportError(TransportErrorKind::File,
                                     "Error decompressing file: " + std::string(std::strerror(errno)) + ".");
            }
            if (n == 0)
                throw TransportError(TransportErrorKind::File, "Error decompressing file: the data is cut short.");
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
            do {
                z.next_out = reinterpret_cast<Bytef*>(output.data());
                z.avail_out = static_cast<uInt>(output.size());
                rc = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR only means no progress was possible with this input; the next read
                // supplies more.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    throw TransportError(TransportErrorKind::File,
                                         "Error decompressing file: the data is not a valid zlib stream.");
                const size_t produced = output.size() - z.avail_out;
                total += produced;
                // Checked before writing, so destination never holds more than limit bytes.
                // Example: with limit 100000, the first full chunk (65536) is written, and the
                // second brings total to 131072 and throws unwritten.
                if (total > limit)
                    throw TransportError(TransportErrorKind::File,
                                         "Error decompressing file: it inflates to more than " + std::to_string(limit) +
                                             " bytes.");
                destination.Write(output.data(), produced);
            } while (z.avail_out == 0 && rc != Z_STREAM_END);
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

UploadSource PrepareUploadSource(const std::string& fileName, bool compress, const std::string& dataDirectory) {
    // Called only for its check, so a missing file throws before any transfer file is made.
    RegularFileSize(fileName);
    UploadSource source{fileName, nullptr};
    if (compress) {
        // The data directory is prepared only when compressing.
        source.Compressed = std::make_unique<TransferFile>(PrepareDataDirectory(dataDirectory));
        CompressFileTo(fileName, *source.Compressed);
        // Closed so the copy is complete before it is opened by name. Name then points at the
        // copy, which is removed when the returned UploadSource is destroyed.
        source.Compressed->CloseFile();
        source.Name = source.Compressed->Name();
    }
    return source;
}

} // namespace adrelon::transport
