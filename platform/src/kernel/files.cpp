// Files: the host's files behind 16-bit file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/calls.h"
#include "core/handles.h"
#include "platform/kernel.h"

using platform::core::Call;

namespace {

// Each open file is a host descriptor kept in a handle table, and callers see only the table's
// 16-bit handle. OpenFile fills the table, the read, write and seek calls look the descriptor up
// through DescriptorOf, and _lclose takes the entry out again. The near and huge forms of reading
// and writing share ReadAll and WriteAll, which differ only in the host call that they give to
// TransferAll. Failures inside are -1 and leave the exported calls as HFILE_ERROR.
struct OpenedFile {
    int descriptor = -1;
};

platform::core::HandleTable<OpenedFile>& Files() {
    // Built on the first call and shared by all later ones.
    static platform::core::HandleTable<OpenedFile> table(platform::core::HandleKind::File,
                                                         platform::core::FileHandles());
    return table;
}

int DescriptorOf(HFILE file) {
    // Zero and negative values are refused before the cast, which would turn -1 into 0xFFFF, a
    // number that looks like a handle.
    if (file <= 0) return -1;
    const OpenedFile* entry = Files().Find(static_cast<std::uint16_t>(file));
    return entry == nullptr ? -1 : entry->descriptor;
}

int HostFlags(UINT mode) {
    int flags = O_CLOEXEC;
    // The low two bits alone choose the access, and a value that is neither write nor read-write
    // opens for reading. OF_READWRITE with OF_CREATE thus gives O_RDWR, O_CREAT and O_TRUNC on top
    // of O_CLOEXEC.
    switch (mode & 0x0003u) {
        case OF_WRITE: flags |= O_WRONLY; break;
        case OF_READWRITE: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    if ((mode & OF_CREATE) != 0) flags |= O_CREAT | O_TRUNC;
    return flags;
}

void Describe(OFSTRUCT* info, LPCSTR fileName, int error) {
    if (info == nullptr) return;
    // Clearing first also ends the path: strncpy below writes at most OFS_MAXPATHNAME - 1
    // characters and adds no terminator to a name that it cuts.
    std::memset(info, 0, sizeof *info);
    info->cBytes = static_cast<BYTE>(sizeof *info);
    info->nErrCode = static_cast<UINT>(error);
    std::strncpy(info->szPathName, fileName, OFS_MAXPATHNAME - 1);
}

// Moves as much as the host gives, retrying short transfers, as one platform read or write.
template <class Transfer>
long long TransferAll(int descriptor, long long bytes, Transfer transfer) {
    long long done = 0;
    while (done < bytes) {
        const ssize_t step = transfer(descriptor, done, static_cast<std::size_t>(bytes - done));
        // A signal that interrupts the call before it moved anything is no failure, so the same
        // piece is tried again.
        if (step < 0 && errno == EINTR) continue;
        // An error after some progress reports the progress. If 60 of 100 bytes went through and
        // the call for the other 40 fails, the result is 60; only a failure at the very start
        // gives -1.
        if (step < 0) return done == 0 ? -1 : done;
        // Zero from a read means the end of the file; stopping here keeps the loop from spinning.
        if (step == 0) break;
        done += step;
    }
    return done;
}

long long ReadAll(HFILE file, void* buffer, long long bytes) {
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || buffer == nullptr || bytes < 0) return -1;
    auto* bytesOut = static_cast<char*>(buffer);
    return TransferAll(descriptor, bytes,
                       [bytesOut](int fd, long long at, std::size_t n) { return ::read(fd, bytesOut + at, n); });
}

long long WriteAll(HFILE file, const void* buffer, long long bytes) {
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || buffer == nullptr || bytes < 0) return -1;
    const auto* bytesIn = static_cast<const char*>(buffer);
    return TransferAll(descriptor, bytes,
                       [bytesIn](int fd, long long at, std::size_t n) { return ::write(fd, bytesIn + at, n); });
}

}  // namespace

HFILE WINAPI OpenFile(LPCSTR fileName, OFSTRUCT FAR* info, UINT mode) {
    if (!platform::core::EnterCall(Call::OpenFile, fileName, info, mode)) return HFILE_ERROR;
    if (fileName == nullptr || SELECTOROF(fileName) == 0) return HFILE_ERROR;
    const int descriptor = ::open(fileName, HostFlags(mode), 0666);
    // errno is read straight after open, before another call can change it. The record is filled
    // in on failure too, so the caller finds the host's error code there.
    Describe(info, fileName, descriptor < 0 ? errno : 0);
    if (descriptor < 0) return HFILE_ERROR;
    const std::uint16_t handle = Files().Add(OpenedFile{descriptor});
    // Without a handle nothing could reach the descriptor again, so it is closed here.
    if (handle == 0) {
        ::close(descriptor);
        return HFILE_ERROR;
    }
    return static_cast<HFILE>(handle);
}

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
    if (!platform::core::EnterCall(Call::_llseek, file, offset, origin)) return HFILE_ERROR;
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0) return HFILE_ERROR;
    // An origin that is neither current nor end counts from the start.
    const int whence = origin == SEEK_FROM_CURRENT ? SEEK_CUR : origin == SEEK_FROM_END ? SEEK_END : SEEK_SET;
    const off_t position = ::lseek(descriptor, offset, whence);
    // Positions are 32-bit on this platform; one beyond that cannot be reported.
    if (position < 0 || position > 0x7FFFFFFF) return HFILE_ERROR;
    return static_cast<LONG>(position);
}

UINT WINAPI _lread(HFILE file, void FAR* buffer, UINT bytes) {
    if (!platform::core::EnterCall(Call::_lread, file, buffer, bytes)) return static_cast<UINT>(HFILE_ERROR);
    const long long done = ReadAll(file, buffer, bytes);
    return done < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(done);
}

LONG WINAPI _hread(HFILE file, void FAR* buffer, LONG bytes) {
    if (!platform::core::EnterCall(Call::_hread, file, buffer, bytes)) return HFILE_ERROR;
    // The count never exceeds bytes, itself a LONG, so the cast loses nothing, and -1 passes
    // through as the error value.
    return static_cast<LONG>(ReadAll(file, buffer, bytes));
}

UINT WINAPI _lwrite(HFILE file, const void FAR* buffer, UINT bytes) {
    if (!platform::core::EnterCall(Call::_lwrite, file, buffer, bytes)) return static_cast<UINT>(HFILE_ERROR);
    const long long done = WriteAll(file, buffer, bytes);
    return done < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(done);
}

LONG WINAPI _hwrite(HFILE file, const void FAR* buffer, LONG bytes) {
    if (!platform::core::EnterCall(Call::_hwrite, file, buffer, bytes)) return HFILE_ERROR;
    return static_cast<LONG>(WriteAll(file, buffer, bytes));
}

// As with the host's close, the handle is gone even when closing reports an error (an injected
// one included): an error here means data may be lost, not that the file is still open.
HFILE WINAPI _lclose(HFILE file) {
    const bool admitted = platform::core::EnterCall(Call::_lclose, file);
    // The lookup goes ahead even when the call was not admitted; admitted only affects the result
    // at the end.
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0) return HFILE_ERROR;
    // The entry goes before the descriptor is closed. The host may give a closed number to the
    // next open, and an entry still holding it would then lead the old handle to another file.
    Files().Remove(static_cast<std::uint16_t>(file));
    const bool closed = ::close(descriptor) == 0;
    return admitted && closed ? HFILE{0} : HFILE_ERROR;
}
