#pragma once
// Where an audio file's bytes come from: a block in memory or a file on disk, read at any offset.
// A source is read from one thread at a time; nothing here allocates per read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace veldra::audiofile
{
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies up to `n` bytes from `offset` into `into` and returns how many it copied: fewer at
    // the end of the bytes or when the file cannot be read there, none past the end.
    virtual std::size_t read (std::uint64_t offset, void* into, std::size_t n) const = 0;
};

// Bytes owned by the caller, who keeps them alive as long as the source.
class MemorySource final : public ByteSource
{
public:
    MemorySource (const void* data, std::size_t size) : bytes (static_cast<const std::uint8_t*> (data)), length (data != nullptr ? size : 0) {}
    std::uint64_t size() const override { return length; }
    std::size_t read (std::uint64_t offset, void* into, std::size_t n) const override;

private:
    const std::uint8_t* bytes;
    std::size_t length;
};

// A file opened for reading; its size is taken when it is opened.
class FileSource final : public ByteSource
{
public:
    // Null, with `why` set ("cannot be read: …"), when the file cannot be opened or is no
    // regular file.
    static std::unique_ptr<FileSource> open (const std::string& path, std::string& why);
    ~FileSource() override;
    FileSource (const FileSource&) = delete;
    FileSource& operator= (const FileSource&) = delete;

    std::uint64_t size() const override { return length; }
    std::size_t read (std::uint64_t offset, void* into, std::size_t n) const override;

private:
    FileSource (int descriptor, std::uint64_t size) : fd (descriptor), length (size) {}
    int fd;
    std::uint64_t length;
};
} // namespace veldra::audiofile
