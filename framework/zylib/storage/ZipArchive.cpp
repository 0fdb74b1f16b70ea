/*
 * Keeps a zip archive wholly in memory through libzip and rebuilds it when its changes are
 * assembled. An archive opened from bytes is only read until the first write or remove;
 * makeWritable then moves it aside as the origin and starts a new archive that takes its entries
 * over packed. Until assemble runs, an entry may live in the added data, the origin or the current
 * archive, and reads look in that order. assemble closes the archive, reads the result back
 * through the kept source and reopens on it. Failures leave as FileError.
 */
#include <zylib/storage/ZipArchive.h>

#include <zylib/scan/FileError.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// The text is copied out because the pointer belongs to the error object; callers take it before
// zip_error_fini.
std::string zipErrorText(zip_error_t *e)
{
    const char *s = zip_error_strerror(e);
    return s ? s : "unknown zip error";
}

} // namespace

ZipArchive::ZipArchive() : name_("<new archive>")
{
    // Opened on no bytes, so reopen marks it writable and the first write needs no origin.
    reopen({}, ZIP_TRUNCATE);
}

// It has no destructor of its own: dropOrigin must free the handles, archive before source before
// data, since each reads from the next.
struct ZipArchive::Origin {
    std::vector<unsigned char> data;
    zip_source_t *source = nullptr;
    zip_t *zip = nullptr;
    std::set<std::string> copied; // entries still read from here
};

ZipArchive::~ZipArchive()
{
    // Discarding drops the changes; only assemble turns them into bytes. The added strings in
    // pending_ are members and so outlive this call.
    if (zip_) zip_discard(zip_);
    if (source_) zip_source_free(source_);
    dropOrigin(); // after the archive that copies from it
}

void ZipArchive::dropOrigin()
{
    if (!origin_) return;
    if (origin_->zip) zip_discard(origin_->zip);
    if (origin_->source) zip_source_free(origin_->source);
    origin_.reset();
}

zip_t *ZipArchive::readerOf(const std::string &entry) const
{
    // An entry copied packed into the new archive cannot be opened there before it is closed, so
    // it is read from the origin. Replacing or removing an entry must take it out of copied, or
    // the old content would still be found.
    return origin_ && origin_->copied.count(entry) ? origin_->zip : zip_;
}

void ZipArchive::fail(int code, const std::string &what) const
{
    throw FileError(code, "Workspace \"" + name_ + "\" " + what);
}

// Replaces all state by an archive on the given bytes. The old handles go first, because they read
// data_, the pending strings and the origin without owning them; only then may those be cleared or
// overwritten.
void ZipArchive::reopen(std::vector<unsigned char> bytes, int flags)
{
    if (zip_) zip_discard(zip_);
    zip_ = nullptr;
    if (source_) zip_source_free(source_);
    source_ = nullptr;
    dropOrigin();
    pending_.clear();
    added_.clear();
    data_ = std::move(bytes);

    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer: data_ stays its owner and must not be changed or
    // resized while the source lives.
    source_ = zip_source_buffer_create(data_.empty() ? nullptr : data_.data(), data_.size(), 0, &err);
    if (!source_) {
        const std::string t = zipErrorText(&err);
        zip_error_fini(&err);
        fail(FileCode::NoMemory, "cannot be held in memory: " + t);
    }
    zip_ = zip_open_from_source(source_, flags, &err);
    if (!zip_) {
        const int ze = zip_error_code_zip(&err);
        const std::string t = zipErrorText(&err);
        zip_error_fini(&err);
        // A failed open does not take the source over, so it is freed here. Both pointers are then
        // null and the destructor has nothing to free twice.
        zip_source_free(source_);
        source_ = nullptr;
        if (ze == ZIP_ER_NOZIP) fail(FileCode::BadFormat, "is not a workspace file");
        fail(FileCode::BadFormat, "is damaged: " + t);
    }
    zip_source_keep(source_); // the archive took one reference; keep ours to read the result
    zip_error_fini(&err);
    // Only an archive that started from no bytes may take changes directly; any other goes through
    // makeWritable first.
    writable_ = data_.empty();
}

// libzip may write a changed archive into the buffer it was opened from
// (cloning its unchanged start); that buffer is ours and read-only to it. So
// changes are made on a new archive that takes over every entry as it is
// packed: the archive opened from the bytes stays open until the new one is
// assembled, and nothing is unpacked (an entry may unpack to gigabytes).
void ZipArchive::makeWritable()
{
    if (writable_) return;
    // The names are taken while zip_ is still the old archive; after the exchange it is null.
    const std::vector<std::string> names = entryNames();
    auto origin = std::make_unique<Origin>();
    // Moving a vector keeps its heap buffer where it is, so the source's pointer into it stays
    // valid.
    origin->data = std::move(data_); // the buffer the archive reads moves with it
    origin->source = std::exchange(source_, nullptr);
    origin->zip = std::exchange(zip_, nullptr);
    reopen({}, ZIP_TRUNCATE);
    // Set only after reopen, which drops whatever origin_ holds and would close the archive about
    // to be copied from.
    origin_ = std::move(origin);
    for (const std::string &name : names) {
        addPacked(origin_->zip, name);
        origin_->copied.insert(name);
    }
}

void ZipArchive::addPacked(zip_t *from, const std::string &entry)
{
    const zip_int64_t idx = zip_name_locate(from, entry.c_str(), 0);
    if (idx < 0) fail(FileCode::BadFormat, "has no entry \"" + entry + "\"");
    zip_stat_t st;
    zip_stat_init(&st);
    // The method is trusted only when libzip marks the field as filled in.
    const bool stored = zip_stat_index(from, zip_uint64_t(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD)
        && st.comp_method == ZIP_CM_STORE;
    // Start 0 and length -1 take the whole entry, which lets libzip pass the packed bytes on. They
    // are read from `from` only when this archive is closed.
    zip_source_t *s = zip_source_zip(zip_, from, zip_uint64_t(idx), 0, 0, -1);
    if (!s) fail(FileCode::BadFormat, "is damaged: entry \"" + entry + "\": " + zip_strerror(zip_));
    const zip_int64_t added = zip_file_add(zip_, entry.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        // zip_file_add takes the source over only on success.
        zip_source_free(s);
        fail(FileCode::WriteFailed, "cannot take entry \"" + entry + "\": " + zip_strerror(zip_));
    }
    // a stored entry stays stored (new entries are deflated by default)
    if (stored) zip_set_file_compression(zip_, zip_uint64_t(added), ZIP_CM_STORE, 0);
    // Data added earlier under this name is replaced, so reads must no longer find it.
    added_.erase(entry);
}

std::unique_ptr<ZipArchive> ZipArchive::copyPacked(const std::vector<std::string> &entries,
                                                   const ProgressFn &progress) const
{
    auto copy = std::make_unique<ZipArchive>();
    copy->name_ = name_;
    if (entries.empty()) return copy; // an archive of no entries has no bytes to assemble
    for (const std::string &entry : entries) {
        if (const auto it = added_.find(entry); it != added_.end())
            copy->write(entry, *it->second); // not packed yet
        else
            copy->addPacked(readerOf(entry), entry);
    }
    // Assembled before returning, since the packed sources read from this archive's handles.
    // Afterwards the copy stands on bytes of its own and may outlive this archive.
    copy->assemble(progress);
    return copy;
}

std::unique_ptr<ZipArchive> ZipArchive::fromFile(const std::string &path, const ProgressFn &progress)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first, as building the message may change it.
        const int e = errno;
        throw FileError(FileCode::CannotOpenRead, "Workspace \"" + path + "\" cannot be opened: " + std::strerror(e));
    }
    struct stat st {};
    // Directories, pipes and devices are turned away here: st_size is no usable length for them.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(FileCode::CannotOpenRead, "Workspace \"" + path + "\" is not a regular file");
    }
    std::vector<unsigned char> bytes;
    try {
        // The size is fixed at this moment. Bytes appended to the file later are not read, and a
        // file that shrinks ends in the EIO case below.
        bytes.resize(std::size_t(st.st_size));
    } catch (const std::bad_alloc &) {
        ::close(fd);
        throw FileError(FileCode::NoMemory, "Workspace \"" + path + "\" does not fit in memory");
    }
    // In pieces, so that a reader of a large file hears of a cancel soon.
    constexpr std::size_t kPiece = std::size_t(8) << 20;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Asked before each read: with full reads, a 20 MiB file asks at 0, 8 and 16 MiB. An empty
        // file never enters the loop and is refused by fromBytes.
        if (progress && !progress(done, bytes.size())) {
            ::close(fd);
            throw FileError(FileCode::Cancelled, "Loading \"" + path + "\" was cancelled");
        }
        const ssize_t n = ::read(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of 0 bytes before the end sets no errno, so EIO stands in for it.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            throw FileError(FileCode::CannotOpenRead, "Workspace \"" + path + "\" cannot be read: " + std::strerror(e));
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return fromBytes(std::move(bytes), path);
}

std::unique_ptr<ZipArchive> ZipArchive::fromBytes(std::vector<unsigned char> bytes, const std::string &name)
{
    auto a = std::unique_ptr<ZipArchive>(new ZipArchive());
    a->name_ = name;
    // Refused before reopen, which would take empty data as a new writable archive.
    if (bytes.empty()) a->fail(FileCode::BadFormat, "is empty");
    // ZIP_CHECKCONS has libzip compare the directory with the entry headers, so inconsistent
    // archives fail at opening.
    a->reopen(std::move(bytes), ZIP_CHECKCONS);
    return a;
}

std::vector<std::string> ZipArchive::entryNames() const
{
    std::vector<std::string> names;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char *s = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS)) names.emplace_back(s);
    return names;
}

bool ZipArchive::hasEntry(const std::string &entry) const { return zip_name_locate(zip_, entry.c_str(), 0) >= 0; }

namespace {
constexpr std::size_t kSlice = 64 * 1024;
}

std::string ZipArchive::read(const std::string &entry, std::uint64_t maxSize) const
{
    // grown as the bytes arrive: a header may claim any size
    std::string data;
    // Damage throws out of readSlices, so a partly filled string is never returned.
    readSlices(entry, maxSize, [&](const char *p, std::size_t n) { data.append(p, n); });
    return data;
}

void ZipArchive::readSlices(const std::string &entry, std::uint64_t maxSize,
                            const std::function<void(const char *, std::size_t)> &take) const
{
    // An added entry is already in memory unpacked, so it goes to `take` in one call of any size,
    // even an empty one.
    if (const auto it = added_.find(entry); it != added_.end()) {
        if (it->second->size() > maxSize) fail(FileCode::BadFormat, "is damaged: entry \"" + entry + "\" is too large");
        take(it->second->data(), it->second->size());
        return;
    }
    EntryBuf in(*this, entry);
    // The stated size is checked before unpacking; underflow then holds the entry to that size.
    if (in.statedSize() > maxSize) fail(FileCode::BadFormat, "is damaged: entry \"" + entry + "\" is too large");
    std::vector<char> slice(kSlice);
    for (;;) {
        const std::streamsize n = in.sgetn(slice.data(), std::streamsize(slice.size()));
        if (n <= 0) break;
        take(slice.data(), std::size_t(n));
    }
    // The end of input alone does not tell success from damage. By now `take` may have received
    // slices of a damaged entry, so callers should use them only once this returns.
    if (in.failed()) fail(FileCode::BadFormat, in.error());
}

ZipArchive::EntryBuf::EntryBuf(const ZipArchive &archive, const std::string &entry) : archive_(archive), entry_(entry)
{
    zip_stat_t st;
    zip_stat_init(&st);
    zip_t *const zip = archive.readerOf(entry);
    if (zip_stat(zip, entry.c_str(), 0, &st) != 0)
        archive.fail(FileCode::BadFormat, "has no entry \"" + entry + "\"");
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize)
        archive.fail(FileCode::BadFormat, "is damaged: entry \"" + entry + "\" is too large");
    stated_ = st.size;
    file_ = zip_fopen(zip, entry.c_str(), 0);
    if (!file_) archive.fail(FileCode::BadFormat, "is damaged: entry \"" + entry + "\": " + zip_strerror(zip));
    slice_.resize(kSlice);
}

ZipArchive::EntryBuf::~EntryBuf()
{
    if (file_) zip_fclose(file_);
}

ZipArchive::EntryBuf::int_type ZipArchive::EntryBuf::underflow()
{
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (eof_ || !file_) return traits_type::eof();
    // one byte beyond the stated size is asked for at the end: libzip checks
    // the checksum there, and a longer entry shows
    const std::uint64_t left = stated_ - done_;
    // For an entry stating 100000 bytes, full reads ask for 65536, then 34464, then 1. That last
    // read should give 0; a byte there means the entry is longer than stated.
    const zip_uint64_t want = left ? std::min<std::uint64_t>(left, slice_.size()) : 1;
    const zip_int64_t n = zip_fread(file_, slice_.data(), want);
    const std::string what = "Workspace \"" + archive_.name() + "\" is damaged: entry \"" + entry_ + "\"";
    if (n < 0) error_ = what + ": " + zip_file_strerror(file_);
    else if (n > 0 && left == 0) error_ = what + " is longer than stated";
    else if (n == 0 && left > 0) error_ = what + " is truncated";
    // Any error ends the input for good: eof_ keeps later calls from reading on, and the empty get
    // area makes consumed() equal done_.
    if (n <= 0 || !error_.empty()) {
        eof_ = true;
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    done_ += std::uint64_t(n);
    setg(slice_.data(), slice_.data(), slice_.data() + n);
    // to_int_type keeps a byte of 0xFF distinct from the end of input.
    return traits_type::to_int_type(slice_[0]);
}

void ZipArchive::write(const std::string &entry, std::string data, bool compress)
{
    makeWritable();
    // Each string sits behind its own pointer, as libzip and added_ keep its address until the
    // archive is closed; growing pending_ must not move it. A replaced entry's older string stays
    // until reopen.
    pending_.push_back(std::make_unique<std::string>(std::move(data)));
    const std::string &d = *pending_.back();
    zip_source_t *s = zip_source_buffer(zip_, d.empty() ? nullptr : d.data(), d.size(), 0);
    if (!s) fail(FileCode::NoMemory, "cannot hold entry \"" + entry + "\"");
    const zip_int64_t idx = zip_file_add(zip_, entry.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(s);
        fail(FileCode::WriteFailed, "cannot take entry \"" + entry + "\": " + zip_strerror(zip_));
    }
    zip_set_file_compression(zip_, zip_uint64_t(idx), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    added_[entry] = &d;
    // The new data now stands for this name, not the origin's entry.
    if (origin_) origin_->copied.erase(entry);
}

void ZipArchive::remove(const std::string &entry)
{
    makeWritable();
    // Located after makeWritable, since the index must be one of the new archive. A missing entry
    // is no error.
    const zip_int64_t idx = zip_name_locate(zip_, entry.c_str(), 0);
    if (idx >= 0) zip_delete(zip_, zip_uint64_t(idx));
    added_.erase(entry);
    if (origin_) origin_->copied.erase(entry);
}

void ZipArchive::assemble(const ProgressFn &progress)
{
    struct Ask {
        const ProgressFn *progress;
        bool cancelled = false;
    } ask{&progress};
    if (progress)
        zip_register_cancel_callback_with_state(
            zip_,
            [](zip_t *, void *state) {
                auto *a = static_cast<Ask *>(state);
                // No byte counts are known here, so (0, 0) is passed. Once answered false, the
                // question is not asked again.
                if (!a->cancelled && !(*a->progress)(0, 0)) a->cancelled = true;
                return a->cancelled ? 1 : 0;
            },
            nullptr, &ask);
    if (zip_close(zip_) != 0) {
        const std::string t = zip_strerror(zip_);
        // A failed close leaves the archive open, and ask ends with this call, so the callback
        // must not keep pointing to it.
        zip_register_cancel_callback_with_state(zip_, nullptr, nullptr, nullptr);
        if (ask.cancelled) throw FileError(FileCode::Cancelled, "Reading \"" + name_ + "\" was cancelled");
        fail(FileCode::WriteFailed, "cannot be assembled: " + t);
    }
    // A successful close has freed the archive; source_ survives through the reference kept in
    // reopen.
    zip_ = nullptr;
    dropOrigin(); // what was copied from it is in the result now
    std::vector<unsigned char> out;
    bool ok = zip_source_open(source_) == 0;
    if (ok) {
        zip_source_seek(source_, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(source_);
        zip_source_seek(source_, 0, SEEK_SET);
        ok = size >= 0;
        if (ok) {
            out.resize(std::size_t(size));
            ok = zip_source_read(source_, out.data(), out.size()) == size;
        }
        zip_source_close(source_);
    }
    if (!ok) fail(FileCode::WriteFailed, "cannot be assembled");
    // keep working on the result (more entries may follow)
    const int flags = out.empty() ? ZIP_TRUNCATE : 0;
    reopen(std::move(out), flags);
}

std::vector<unsigned char> ZipArchive::bytes()
{
    // This also moves the archive onto the result, and the caller gets a copy. The next write then
    // sets up an origin again.
    assemble({});
    return data_;
}

} // namespace Zyv4m8p0i23502t0
