#pragma once
// A file stream that enciphers everything written through it and deciphers everything read.
// The keystream depends only on how many bytes have passed since the last Restart, never on the
// file position: seeking does not move it, and a short read or write still advances it by the
// requested count. The vault's length field relies on that.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/cipher.h"
#include "storage/stream.h"

namespace kelvane {

enum FileOpenMode {
  fmOpenRead,  // open an existing file for reading
  fmCreate,    // create a file for reading and writing; an existing one is truncated
};

class CipherFileStream : public Stream {
 public:
  // Opens fileName in the given mode, then keys the cipher (Restart). Throws EFOpenError or
  // EFCreateError naming the file and the system's reason. New files are owner-only (0600).
  CipherFileStream(const std::string& fileName, FileOpenMode mode, const void* key,
                  std::ptrdiff_t keyLength);
  // Takes over an already open descriptor (for instance a temporary file made with O_EXCL);
  // the stream closes it. fileName is used in messages only.
  CipherFileStream(int fileDescriptor, const std::string& fileName, const void* key,
                  std::ptrdiff_t keyLength);
  ~CipherFileStream() override;
  CipherFileStream(const CipherFileStream&) = delete;
  CipherFileStream& operator=(const CipherFileStream&) = delete;

  // ApplyKey, then position 0.
  virtual void Restart(const void* key, std::ptrdiff_t keyLength);
  // Runs the key schedule; the position is not moved.
  virtual void ApplyKey(const void* key, std::ptrdiff_t keyLength);

  // Both return the number of bytes actually moved and advance the keystream by count.
  // After a short count, LastError() holds the system's error number (0 at the end of a file).
  std::size_t Read(void* buffer, std::size_t count) override;
  // The caller's buffer is never changed.
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Plain file positioning; the cipher is not touched. Throws EStreamError on failure.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Forces written data to the disk. Throws EWriteError with the system's reason.
  void Sync();
  // Closes the file and reports a failing close (possible on network file systems) as
  // EWriteError. Later calls do nothing; the destructor closes silently.
  void Close();

  int LastError() const { return lastError_; }
  const std::string& FileName() const { return fileName_; }
  int Descriptor() const { return fd_; }

 protected:
  CipherContext& Context() { return context_; }

 private:
  void AdvanceKeystream(std::size_t count);

  int fd_ = -1;
  std::string fileName_;
  int lastError_ = 0;
  CipherContext context_;
  std::vector<unsigned char> scratch_;  // enciphered copy of written bytes, reused across writes
};

}  // namespace kelvane
