// TFile: a stream over an engine file that it owns. Reads and writes go
// through one 64 KiB block; check Error() (or Flush()) before Close to learn
// whether the writes reached the file, since Close clears the error flag.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"
#include "engine/file.h"

class TFile : public TStream {
public:
    static constexpr uint32_t kBufferBytes = 64 * 1024;

    TFile();
    ~TFile() override;

    // Closes, then opens path with an engine open mode (Qub::File::kRead,
    // kCreate, ...); true when the file is open.
    bool Open(const std::string& path, int mode);
    // The same for a path inside a subst.
    bool Open(const std::string& subst, const std::string& path, int mode);
    // The engine file, made on first use; pending writes are flushed and the
    // read-ahead dropped first. For callers that open or inspect it themselves.
    Qub::File& GetFile();
    // Hands pending writes to the file, then destroys it and clears the error flag.
    void Close();

    bool IsOpen() const override { return file_ && file_->IsOpen(); }

protected:
    // Truncates: the file is opened again at the path it was opened at, for writing.
    void ClearRaw() override;
    int64_t TellRaw() const override;
    size_t WriteRaw(const void* data, size_t n) override;
    size_t ReadRaw(void* destination, size_t n) override;
    bool SeekRaw(int64_t offset, SeekFrom from) override;
    bool IsEOFRaw() override;
    bool FlushRaw() override;
    int64_t SizeRaw() override;

private:
    enum class LastOp { kNone, kRead, kWrite };
    // The C library wants a seek between a read and a write on one file.
    void Switch(LastOp op);

    std::unique_ptr<Qub::File> file_;
    LastOp last_ = LastOp::kNone;
};
