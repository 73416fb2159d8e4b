/*
 * Carries the raw operations of a buffered stream over to one owned engine file. Open, GetFile and
 * Close settle or empty the block buffer before the file object is replaced or handed out, and
 * last_ keeps the direction of the latest transfer so that Switch can separate reads from writes.
 */
#include "base/file_stream.h"

TFile::TFile() { UseBuffer(kBufferBytes); }

TFile::~TFile() { Close(); }

bool TFile::Open(const std::string& path, int mode) {
    Close();
    file_ = std::make_unique<Qub::File>();
    return file_->Open(path, mode);
}

bool TFile::Open(const std::string& subst, const std::string& path, int mode) {
    Close();
    file_ = std::make_unique<Qub::File>();
    return file_->Open(subst, path, mode);
}

Qub::File& TFile::GetFile() {
    if (file_) {
        FlushWrites();
        DropReadAhead();
    } else {
        file_ = std::make_unique<Qub::File>();
        EmptyBuffer();
    }
    // The caller may move or reopen the file, so the next transfer starts with no known direction.
    last_ = LastOp::kNone;
    return *file_;
}

void TFile::Close() {
    if (file_) {
        // Flush while the file exists; once it is gone, WriteRaw takes nothing.
        FlushWrites();
        file_.reset();
    }
    EmptyBuffer();
    ClearError();
    last_ = LastOp::kNone;
}

void TFile::ClearRaw() {
    if (!IsOpen()) return;
    std::string path = file_->OpenedPath();
    file_->Close();
    last_ = LastOp::kNone;
    if (!file_->Open(path, Qub::File::kCreate)) SetError(kErrorIO);
}

int64_t TFile::TellRaw() const { return IsOpen() ? file_->Tell() : 0; }

void TFile::Switch(LastOp op) {
    // Seeking by 0 keeps the position; the first transfer after a reset needs no seek.
    if (last_ != LastOp::kNone && last_ != op) file_->Seek(0, Qub::File::kCurrent);
    last_ = op;
}

size_t TFile::WriteRaw(const void* data, size_t n) {
    if (!IsOpen()) return 0;
    Switch(LastOp::kWrite);
    return file_->Write(data, n);
}

size_t TFile::ReadRaw(void* destination, size_t n) {
    if (!IsOpen()) return 0;
    Switch(LastOp::kRead);
    return file_->Read(destination, n);
}

bool TFile::SeekRaw(int64_t offset, SeekFrom from) {
    if (!IsOpen()) return false;
    last_ = LastOp::kNone;
    return file_->Seek(offset, static_cast<int>(from));
}

bool TFile::IsEOFRaw() {
    if (!IsOpen()) return true;
    return file_->Tell() >= file_->Size();
}

bool TFile::FlushRaw() { return IsOpen() && file_->Flush(); }

int64_t TFile::SizeRaw() {
    if (!IsOpen()) {
        SetError(kErrorIO);
        return 0;
    }
    return file_->Size();
}
