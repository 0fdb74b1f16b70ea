#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/StorageProgress.h>

#include <zylib/storage/DataManager.h>

#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ModelSaveRequest.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ReadLimits.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/TextScanImport.h>
#include <zylib/scan/VrmlImport.h>
#include <zylib/scan/ProgressRelay.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/WorkspaceContext.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>

#include <zybase/Version.h>

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace Zyv4m8p0i23502t0 {

namespace fs = std::filesystem;

namespace {

std::mutex g_handlersMutex;
ModelStorage::EntryWriter g_frontEndWriter;
ModelStorage::EntryReader g_frontEndReader;

// Hands out the model text in slices as it is unpacked and asks the progress
// callback between them; a cancel ends the input, which ends the reading.
class ProgressInBuf : public std::streambuf {
public:
    ProgressInBuf(ZipArchive::EntryBuf &source, ProgressFn fn) : m_source(source), m_fn(std::move(fn)) {}
    bool cancelled() const { return m_cancelled; }

protected:
    int_type underflow() override
    {
        if (m_cancelled) return traits_type::eof();
        if (m_fn && !m_fn(std::min(m_source.consumed(), m_source.statedSize()), m_source.statedSize())) {
            m_cancelled = true;
            return traits_type::eof();
        }
        const std::streamsize n = m_source.sgetn(m_slice, sizeof m_slice);
        if (n <= 0) return traits_type::eof();
        setg(m_slice, m_slice, m_slice + n);
        return traits_type::to_int_type(*m_slice);
    }

private:
    ZipArchive::EntryBuf &m_source;
    ProgressFn m_fn;
    char m_slice[64 << 10];
    bool m_cancelled = false;
};

// The first line, at most `max` characters (the rest of a longer one is left).
std::string readHeaderLine(std::istream &in, std::size_t max)
{
    std::string line;
    for (int c = in.get(); c != EOF && c != '\n' && line.size() < max; c = in.get())
        line += char(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string folderOf(const std::string &path)
{
    return fs::path(absoluteNormalPath(path)).parent_path().string();
}

// "<folder>/<base>.kvs", or with "-2", "-3", ... when taken.
std::string freeScanPath(const fs::path &folder, const std::string &base)
{
    fs::path p = folder / (base + ".kvs");
    for (int n = 2; fs::exists(p); ++n) p = folder / (base + "-" + std::to_string(n) + ".kvs");
    return p.string();
}

// Whether a file can be made in `folder`: tried, not judged from the mode
// bits (which never stop root, and say nothing of a read-only mount).
bool canCreateIn(const fs::path &folder)
{
    const std::string probe = temporaryPathBeside((folder / "import").string());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Scans whose file is not where the workspace says are looked for beside it.
void findMovedScans(Object &root, const std::string &folder)
{
    struct V : GeneralVisitor<Object *> {
        std::string folder;
        int visit(Object *o) override
        {
            if (auto *s = classCast<PtSetObject>(o)) {
                // A path the system cannot even check (too long, say) counts
                // as missing: the workspace still opens.
                const std::string p = s->getFilePath().toUtf8();
                std::error_code ec;
                if (!p.empty() && !fs::exists(p, ec)) {
                    const fs::path beside = fs::path(folder) / fs::path(p).filename();
                    if (fs::exists(beside, ec)) s->setFilePath(String::fromUtf8(beside.string()));
                }
            }
            return 0;
        }
    } v;
    v.folder = folder;
    root.structureVisitor(v, true);
}

// Installs the root's save operation and the import action.
struct Install {
    Install()
    {
        RootObject::setSaver([](RootObject &root, ModelSaveRequest &request) {
            ModelStorage s(false);
            s.setReportErrors(false); // the caller reports with the request's texts
            const int r = s.saveModel(request.targetPath, &root, false);
            if (r != 0) {
                request.info = request.targetPath;
                request.info2 = s.getErrorText();
            }
            return r;
        });
    }
} g_install;

ActionRegistration g_importAction(AttrStrings::Import, RootObject::Class(), [](Object &obj, Attribute &attr, Observer *) {
    auto *root = classCast<RootObject>(&obj);
    auto *info = attr.lookupNotifyInfo<InfoStringMap>();
    if (!root || !info) return int(Action::NotDone);
    ModelStorage s;
    s.setScanFolder(info->getInfo(u"ImportScanFolder"));
    const int r = s.importFile(*root, info->getInfo(u"ImportFilePath"));
    // a cancel raises no exception: the caller reads it here
    info->setInfo(String(u"ImportResult"), String::number(r));
    return int(Action::Done);
});

} // namespace

namespace {
thread_local StorageProgressScope *t_progressScope = nullptr;
}

StorageProgressScope::StorageProgressScope(ProgressFn progress)
    : m_progress(std::move(progress)), m_outer(t_progressScope)
{
    t_progressScope = this;
}

StorageProgressScope::~StorageProgressScope()
{
    t_progressScope = m_outer;
}

ProgressFn StorageProgressScope::current()
{
    return t_progressScope ? t_progressScope->m_progress : ProgressFn();
}

ModelStorage::ModelStorage(bool withProgress) : m_withProgress(withProgress)
{
    // Storages made inside an action report to the caller's scope.
    if (withProgress)
        m_progress = StorageProgressScope::current();
}

ModelStorage::~ModelStorage() = default;

void ModelStorage::setFrontEndHandlers(EntryWriter writer, EntryReader reader)
{
    std::lock_guard g(g_handlersMutex);
    g_frontEndWriter = std::move(writer);
    g_frontEndReader = std::move(reader);
}

bool ModelStorage::progress(std::uint64_t done, std::uint64_t total)
{
    // The caller hears every report, also after a cancel: its progress lets
    // the program paint while the work winds down.
    if (m_withProgress && m_progress && !m_progress(done, total)) m_cancel = true;
    return !m_cancel;
}

int ModelStorage::fail(int code, const std::string &path, const std::string &message, bool writing)
{
    m_result = code;
    m_errorText = String::fromUtf8(message);
    if (m_report && filterErrorCode(code) != 0) {
        SmartPtr<Exception> e(writing ? static_cast<Exception *>(new FileWriteException(code, String::fromUtf8(path)))
                                      : static_cast<Exception *>(new FileReadException(code, String::fromUtf8(path))));
        e->setInfo(String::fromUtf8(path));
        e->setInfo2(m_errorText);
        ExceptionManager::addException(e.get());
    }
    return code;
}

SmartPtr<RootObject> ModelStorage::load(const String &path, bool)
{
    SmartPtr<RootObject> root = loadModel(path);
    if (root)
        readProgramEntries(*root);
    return root;
}

SmartPtr<RootObject> ModelStorage::loadModel(const String &path)
{
    m_entries.reset();
    m_result = 0;
    m_secondResult = 0;
    m_errorText = String();
    const std::string p = path.toUtf8();
    const int format = lookupModelFormat(path);
    if (refuseUnreadable(p, format) != 0)
        return nullptr;
    if (format == ModelFormat::Workspace || format == ModelFormat::OldWorkspace) return readWorkspaceTree(p, false);
    SmartPtr<RootObject> root(new RootObject);
    // a cancel counts here too: the caller asked for the file, not an empty workspace
    if (importFile(*root, path) != 0) return nullptr;
    // a scan opened on its own is shown at once
    if (auto *scans = findScansFolder(*root, false); scans && scans->numChildren() > 0) {
        auto *scan = classCast<PtSetObject>(scans->getChild(scans->numChildren() - 1));
        if (scan && !scan->isLoaded()) {
            const int r = scan->load([this](std::uint64_t d, std::uint64_t t) { return progress(d, t); });
            if (r != 0 && r != RC_SKIPPED) { // skipped: another thread loaded it meanwhile
                fail(r, p, scan->getScanDataInterf()->getErrorText().toUtf8(), false);
                return nullptr;
            }
        }
        if (scan && scan->isLoaded()) {
            root->setLastPointSet(scan);
            m_secondResult = 1;
        }
    }
    return root;
}

int ModelStorage::check(const String &path)
{
    m_result = 0;
    m_secondResult = 0;
    m_errorText = String();
    const std::string p = path.toUtf8();
    const int format = lookupModelFormat(path);
    const bool workspace = format == ModelFormat::Workspace || format == ModelFormat::OldWorkspace;
    if (const int rc = refuseUnreadable(p, format); rc != 0)
        return rc;
    try {
        if (workspace)
            return loadWorkspace(p, true) ? 0 : m_result;
        if (format == ModelFormat::Scan) {
            KvsReader reader;
            reader.open(p);
        }
    } catch (const FileError &e) {
        return fail(e.code(), p, e.what(), false);
    }
    return 0;
}

namespace {

// A workspace's tree as read from its file, and the entries the program's
// reader still needs, or what went wrong. Made beside the model's contexts:
// it touches nothing else, so it may run on a thread of its own.
struct TreeRead {
    SmartPtr<RootObject> root;
    std::unique_ptr<ZipArchive> entries;
    std::uint64_t modelSize = 0;
    int code = 0;
    std::string error;
    std::string leftOut; // embedded entries refused: said, the workspace still opens
};

TreeRead failed(int code, std::string error)
{
    TreeRead r;
    r.code = code;
    r.error = std::move(error);
    return r;
}

// The entries left for the program's reader, without the model and the
// pictures the tree holds already: a large file is not kept whole once its
// tree is read. They are kept as the file packs them; the reader unpacks
// what it reads (through its own bound), and an entry nobody reads costs
// its packed bytes, whatever it unpacks to.
std::unique_ptr<ZipArchive> programEntries(const ZipArchive &archive, const ProgressFn &progress)
{
    std::vector<std::string> names;
    for (const std::string &name : archive.entryNames())
        if (name != ModelStorage::kModelEntry && name.rfind("Pictures/", 0) != 0)
            names.push_back(name);
    return archive.copyPacked(names, progress);
}

TreeRead readTreeOf(const std::string &path, bool modelOnly, bool ignoreVersion, const ProgressFn &progress)
{
    std::unique_ptr<ZipArchive> archive;
    std::unique_ptr<ZipArchive::EntryBuf> entry;
    try {
        // The file's bytes count for nothing on the bar (reading them is quick
        // beside reading the model), but a cancel ends the reading.
        archive = ZipArchive::fromFile(path, [&progress](std::uint64_t, std::uint64_t) { return progress(0, 0); });
        if (!archive->hasEntry(ModelStorage::kModelEntry))
            return failed(FileCode::BadFormat, "Workspace \"" + path + "\" has no model");
        // read as it is unpacked: the model text is never held whole
        entry = std::make_unique<ZipArchive::EntryBuf>(*archive, ModelStorage::kModelEntry);
    } catch (const FileError &e) {
        return failed(e.code(), e.what());
    }

    ProgressInBuf buf(*entry, progress);
    std::istream in(&buf);
    const std::string header = readHeaderLine(in, std::string_view(ModelStorage::kModelHeader).size() + 2);
    if (buf.cancelled())
        return failed(FileCode::Cancelled, "Loading \"" + path + "\" was cancelled");
    if (entry->failed())
        return failed(FileCode::BadFormat, entry->error());
    if (header != ModelStorage::kModelHeader)
        return failed(FileCode::BadFormat, "Workspace \"" + path + "\" is not a workspace of this program");
    String versionText;
    VersionNum version;
    if (!DataInFormat<String>::get(in, versionText) || !VersionNum::fromString(versionText, version))
        return failed(FileCode::BadFormat, "Workspace \"" + path + "\" is damaged (version)");
    if (Version::current().maskPatchLevel() < version.maskPatchLevel() && !ignoreVersion)
        return failed(FileCode::NewerVersion, "Workspace \"" + path + "\" was written by a newer program ("
                                                  + version.getReleaseNumbers().toUtf8() + ")");

    const std::string folder = folderOf(path);
    WorkspaceReadContext ctx(*archive, folder);
    int r = 0;
    SmartPtr<Object> obj = Object::readObject(in, &ctx, &r);
    // the rest of the entry (blanks) is read too: its checksum is at its end
    if (filterErrorCode(r) == 0)
        in.ignore(std::numeric_limits<std::streamsize>::max());
    // A cancel after the last slice still counts: the caller asked for it.
    if (buf.cancelled() || !progress(entry->statedSize(), entry->statedSize()))
        return failed(FileCode::Cancelled, "Loading \"" + path + "\" was cancelled");
    if (entry->failed())
        return failed(FileCode::BadFormat, entry->error());
    TreeRead done;
    done.root = SmartPtr<RootObject>(classCast<RootObject>(obj.get()));
    if (!done.root || filterErrorCode(r) != 0)
        return failed(FileCode::BadFormat,
                      "Workspace \"" + path + "\" is damaged ("
                          + (nestedTooDeeply(ctx) ? "its objects are nested too deeply" : "its model cannot be read")
                          + ")");
    if (!ctx.refusedEntries.empty()) {
        // the workspace opens; the user learns what was left out and why
        done.leftOut = "Workspace \"" + path + "\" was opened without " + std::to_string(ctx.refusedPictures)
            + (ctx.refusedPictures == 1 ? " picture:" : " pictures:");
        for (const auto &[refused, why] : ctx.refusedEntries) done.leftOut += "\n" + why;
    }
    ctx.embedded.clear(); // the pictures keep what they share
    if (modelOnly)
        return done;
    findMovedScans(*done.root, folder);
    done.modelSize = entry->statedSize();
    entry.reset();
    try {
        const std::uint64_t size = done.modelSize;
        done.entries = programEntries(*archive, [&progress, size](std::uint64_t, std::uint64_t) {
            return progress(size, size);
        });
    } catch (const FileError &e) {
        if (e.code() == FileCode::Cancelled)
            return failed(FileCode::Cancelled, "Loading \"" + path + "\" was cancelled");
        return failed(e.code(), e.what());
    }
    return done;
}

// What a file sizes that this process cannot have refuses the file, on
// whichever thread it is read.
TreeRead readTree(const std::string &path, bool modelOnly, bool ignoreVersion, const ProgressFn &progress)
{
    try {
        return readTreeOf(path, modelOnly, ignoreVersion, progress);
    } catch (const std::bad_alloc &) {
        return failed(FileCode::NoMemory, "Workspace \"" + path + "\" does not fit in memory");
    }
}

} // namespace

int ModelStorage::refuseUnreadable(const std::string &p, int format)
{
    const bool workspace = format == ModelFormat::Workspace || format == ModelFormat::OldWorkspace;
    if (!workspace && format != ModelFormat::Scan && format != ModelFormat::Ptx && format != ModelFormat::Xyz
        && format != ModelFormat::Pts && format != ModelFormat::Image)
        return fail(FileCode::NotImportable, p, "\"" + p + "\" cannot be opened: no reader for this kind of file", false);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return fail(FileCode::CannotOpenRead, p, "\"" + p + "\" does not exist or is not a file", false);
    if (std::ifstream probe(p, std::ios::binary); !probe)
        return fail(FileCode::CannotOpenRead, p, "\"" + p + "\" cannot be read", false);
    return 0;
}

SmartPtr<RootObject> ModelStorage::loadWorkspace(const std::string &path, bool modelOnly)
{
    SmartPtr<RootObject> root = readWorkspaceTree(path, modelOnly);
    if (root && !modelOnly)
        readProgramEntries(*root);
    return root;
}

SmartPtr<RootObject> ModelStorage::readWorkspaceTree(const std::string &path, bool modelOnly)
{
    m_entries.reset();
    const bool ignoreVersion = m_ignoreVersion;
    auto read = [&path, modelOnly, ignoreVersion](const ProgressFn &p) {
        return readTree(path, modelOnly, ignoreVersion, p);
    };
    TreeRead r;
    bool cancelled = false;
    if (m_withProgress && m_progress) {
        // The model is read beside the caller, which goes on reporting (and
        // so painting, and hearing a Cancel) however long it takes.
        r = runReportingHere(read, [this](std::uint64_t d, std::uint64_t t) { return progress(d, t); },
                             &cancelled);
    } else {
        r = read([this](std::uint64_t, std::uint64_t) { return !m_cancel.load(); });
    }
    if (cancelled || m_cancel)
        r = failed(FileCode::Cancelled, "Loading \"" + path + "\" was cancelled");
    if (r.code != 0) {
        fail(r.code, path, r.error, false);
        return nullptr;
    }
    if (!r.leftOut.empty()) {
        // The workspace opens, so no caller tells of this: it is told here,
        // whether or not the caller reports failures itself.
        const bool report = std::exchange(m_report, true);
        fail(FileCode::BadFormat, path, r.leftOut, false);
        m_report = report;
        m_result = 0;
    }
    m_entries = std::move(r.entries);
    m_entriesPath = path;
    m_modelSize = r.modelSize;
    return r.root;
}

int ModelStorage::readProgramEntries(RootObject &root)
{
    if (!m_entries)
        return 0;
    const std::unique_ptr<ZipArchive> entries = std::move(m_entries);
    EntryReader reader;
    {
        std::lock_guard g(g_handlersMutex);
        reader = g_frontEndReader;
    }
    if (reader) {
        OpenArchiveScope scope(m_entriesPath, *entries);
        const StorageRecord rec{String::fromUtf8(m_entriesPath),
                                String::fromUtf8(fs::path(m_entriesPath).filename().string()), String(u"FrontEnd")};
        int fr = 0;
        try {
            fr = reader(rec, &root);
        } catch (const std::bad_alloc &) {
            // the workspace is read; only what its views hold is left out
            SmartPtr<FileReadException> e(new FileReadException(FileCode::NoMemory, rec.displayName));
            e->setInfo(rec.displayName);
            e->setInfo2(String(u"its views do not fit in memory and are not restored"));
            root.addException(e.get());
            fr = FileCode::NoMemory;
        }
        if (filterErrorCode(fr) != 0) m_result = fr; // the reader reported it on the root
    }
    progress(m_modelSize, m_modelSize);
    return m_result;
}

int ModelStorage::saveModel(const String &path, RootObject *root, bool)
{
    m_result = 0;
    m_errorText = String();
    const std::string p = path.toUtf8();
    if (!root) return fail(RC_MISSING_ARGUMENT, p, "There is no workspace to save", true);
    if (p.empty()) return fail(RC_MISSING_ARGUMENT, p, "No file name to save the workspace to", true);
    try {
        ZipArchive archive;
        WorkspaceWriteContext ctx(archive, folderOf(p));
        std::ostringstream out;
        out << kModelHeader << "\n";
        DataOutFormat<String>::put(out, Version::current().toString());
        const int r = root->writeTo(out, &ctx);
        out << "\n";
        if (filterErrorCode(r) != 0 || !out)
            return fail(filterErrorCode(r) ? r : int(FileCode::WriteFailed), p,
                        "Workspace \"" + p + "\" could not be written (model)", true);
        archive.write(kModelEntry, out.str());

        EntryWriter writer;
        {
            std::lock_guard g(g_handlersMutex);
            writer = g_frontEndWriter;
        }
        if (writer) {
            OpenArchiveScope scope(p, archive);
            const StorageRecord rec{path, String::fromUtf8(fs::path(p).filename().string()), String(u"FrontEnd")};
            const int fr = writer(rec);
            if (filterErrorCode(fr) != 0)
                return fail(fr, p, "Workspace \"" + p + "\" could not be written (views)", true);
        }
        if (m_cancel) return fail(FileCode::Cancelled, p, "Saving \"" + p + "\" was cancelled", true);
        const auto bytes = archive.bytes();
        replaceFileSafely(p, bytes.data(), bytes.size(),
                          [this](std::uint64_t d, std::uint64_t t) { return progress(d, t); });
    } catch (const FileError &e) {
        return fail(e.code(), p, e.what(), true);
    }
    return 0;
}

int ModelStorage::importFile(RootObject &root, const String &path)
{
    m_result = 0;
    m_errorText = String();
    const std::string p = absoluteNormalPath(path.toUtf8());
    try {
        if (SmartPtr<DataHandler> handler = DataManager::the().handlerFor(path)) {
            String error;
            const int r = handler->importInto(root, String::fromUtf8(p), error);
            if (filterErrorCode(r) == 0)
                return r;
            return fail(r, p, error.isEmpty() ? "\"" + p + "\" could not be imported" : error.toUtf8(), false);
        }
        switch (lookupModelFormat(path)) {
        case ModelFormat::Scan: return importScan(*findScansFolder(root, true), p);
        case ModelFormat::Ptx: return importPoints(root, p, ModelFormat::Ptx);
        case ModelFormat::Xyz: return importPoints(root, p, ModelFormat::Xyz);
        case ModelFormat::Pts: return importPoints(root, p, ModelFormat::Pts);
        case ModelFormat::Vrml: return importPoints(root, p, ModelFormat::Vrml);
        case ModelFormat::SurveyedPoints: return importSurveyedPoints(root, p);
        case ModelFormat::Zyc:
        case ModelFormat::Ptz:
            return fail(FileCode::NotImportable, p,
                        "\"" + p + "\" cannot be imported: the layout of " + (lookupModelFormat(path) == ModelFormat::Zyc ? "ZYC" : "PTZ")
                            + " scan files is not known to this program",
                        false);
        case ModelFormat::Image: return importPicture(root, p);
        case ModelFormat::Workspace:
        case ModelFormat::OldWorkspace: return importWorkspace(root, p);
        default: break;
        }
    } catch (const FileError &e) {
        // A scan file that cannot be written is no fault of the source: the
        // box says what was written and failed (the text names the file).
        const bool writing = e.code() == FileCode::CannotOpenWrite || e.code() == FileCode::WriteFailed;
        return fail(e.code(), writing ? std::string() : p, e.what(), writing);
    }
    return fail(FileCode::NotImportable, p, "\"" + p + "\" cannot be imported: no reader for this kind of file", false);
}

int ModelStorage::importScan(Object &parent, const std::string &path)
{
    KvsReader reader; // checks the file before it joins the tree
    reader.open(path);
    SmartPtr<PtSetObject> scan(new PtSetObject(String::fromUtf8(fs::path(path).stem().string())));
    scan->setFilePath(String::fromUtf8(path));
    parent.addChild(scan.get(), Object::MakeNameUnique | Object::NotifyParent);
    return 0;
}

int ModelStorage::importPoints(RootObject &root, const std::string &path, int format)
{
    auto prog = [this](std::uint64_t d, std::uint64_t t) { return progress(d, t); };
    std::vector<ImportedScan> scans;
    std::vector<std::string> skipped;
    std::vector<std::string> bases, files;
    // each scan becomes a scan file beside the source, so the workspace refers
    // to it; where that folder cannot be written (a read-only share or
    // medium), in the workspace's scans folder
    fs::path folder = fs::path(path).parent_path();
    if (!m_scanFolder.isEmpty() && !canCreateIn(folder)) {
        folder = fs::path(m_scanFolder.toUtf8());
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return fail(FileCode::CannotOpenWrite, folder.string(),
                        "The scans folder \"" + folder.string() + "\" cannot be made: " + ec.message(), true);
    }
    const std::string stem = fs::path(path).stem().string();
    // Reading and writing the files is no business of the model: it runs
    // on a thread of its own while this one reports (and may paint).
    bool cancelled = false;
    runReportingHere(
        [&](const ProgressFn &p) {
            if (format == ModelFormat::Ptx) scans = readPtx(path, p);
            else if (format == ModelFormat::Vrml) {
                VrmlImport v = readVrmlPoints(path, p);
                scans.push_back(std::move(v.scan));
                skipped = std::move(v.otherNodes);
            } else if (format == ModelFormat::Pts) scans.push_back(readPts(path, p));
            else scans.push_back(readXyz(path, p));
            try {
                for (std::size_t i = 0; i < scans.size(); ++i) {
                    bases.push_back(scans.size() == 1 ? stem : stem + "-" + std::to_string(i + 1));
                    files.push_back(freeScanPath(folder, bases.back()));
                    scans[i].points->params["Source"] = path;
                    writeScanFile(files.back(), *scans[i].points, p);
                }
            } catch (...) {
                // a cancel or a failure while writing the third scan file
                // leaves no first and second behind
                for (const std::string &f : files) {
                    std::error_code ec;
                    fs::remove(f, ec);
                }
                files.clear();
                // The points (gigabytes for a large file) go back here, on the
                // work's thread: freed by the caller's unwinding they would
                // hold up the user-interface thread after a Cancel.
                scans.clear();
                throw;
            }
        },
        prog, &cancelled);
    if (cancelled) {
        // nothing of a cancelled import stays behind
        for (const std::string &f : files) {
            std::error_code ec;
            fs::remove(f, ec);
        }
        throw FileError(FileCode::Cancelled, "Importing \"" + path + "\" was cancelled");
    }

    PtSetFolder *scansFolder = findScansFolder(root, true);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const std::string &base = bases[i];
        const std::string &kvs = files[i];
        SmartPtr<PtSetObject> scan(new PtSetObject(String::fromUtf8(base)));
        scan->setFilePath(String::fromUtf8(kvs));
        Mat4d<double> m;
        std::copy(scans[i].pose.begin(), scans[i].pose.end(), m.m);
        scan->setTrafoOut(m);
        scan->getScanDataInterf()->setPointSet(scans[i].points.release());
        scansFolder->addChild(scan.get(), Object::MakeNameUnique | Object::NotifyParent);
    }
    if (!skipped.empty()) {
        // the points are in; the user learns what was left out
        std::string what;
        for (const std::string &n : skipped) what += (what.empty() ? "" : ", ") + n;
        fail(FileCode::NotImportable, path,
             "Only the point sets of \"" + path + "\" were imported; not imported: " + what, false);
        m_result = 0;
    }
    return 0;
}

int ModelStorage::importSurveyedPoints(RootObject &root, const std::string &path)
{
    const std::vector<SurveyedPoint> points = readSurveyedPoints(path);
    SmartPtr<ReferencePointFolder> folder(new ReferencePointFolder(String::fromUtf8(fs::path(path).stem().string())));
    for (const SurveyedPoint &p : points) {
        SmartPtr<ReferencePoint> rp(new ReferencePoint(String::fromUtf8(p.name), p.x, p.y, p.z));
        folder->addChild(rp.get(), Object::MakeNameUnique);
    }
    root.addChild(folder.get(), Object::MakeNameUnique | Object::NotifyParent);
    return 0;
}

int ModelStorage::importPictureFile(RootObject &root, const String &path)
{
    try {
        return importPicture(root, absoluteNormalPath(path.toUtf8()));
    } catch (const FileError &e) {
        return fail(e.code(), path.toUtf8(), e.what(), false);
    }
}

int ModelStorage::importPicture(RootObject &root, const std::string &path)
{
    SmartPtr<Picture> pic(new Picture(String::fromUtf8(fs::path(path).stem().string())));
    pic->setFilePath(String::fromUtf8(path));
    const int r = pic->load();
    if (filterErrorCode(r) != 0) return fail(r, path, pic->getErrorText().toUtf8(), false);
    Object *pictures = root.findChild(ObjNames::key(ObjNames::Pictures));
    if (!pictures) {
        SmartPtr<Transform> t(new Transform(ObjNames::key(ObjNames::Pictures)));
        root.addChild(t.get(), Object::NotifyParent);
        pictures = t.get();
    }
    pictures->addChild(pic.get(), Object::MakeNameUnique | Object::NotifyParent);
    return 0;
}

int ModelStorage::importWorkspace(RootObject &root, const std::string &path)
{
    SmartPtr<RootObject> other = loadWorkspace(path);
    if (!other) return m_result;
    const std::vector<SmartPtr<Object>> children = other->children();
    for (const auto &c : children) {
        if (auto *f = classCast<PtSetFolder>(c.get())) {
            PtSetFolder *mine = findScansFolder(root, true);
            const std::vector<SmartPtr<Object>> scans = f->children();
            for (const auto &s : scans) mine->addChild(s.get(), Object::MakeNameUnique | Object::NotifyParent);
        } else {
            root.addChild(c.get(), Object::MakeNameUnique | Object::NotifyParent);
        }
    }
    return 0;
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

String workspaceScanFolder(const String &workspacePath)
{
    if (workspacePath.isEmpty()) return {};
    const QFileInfo file(workspacePath.toQString());
    if (file.suffix().compare(Models::defModelExtension().toQString(), Qt::CaseInsensitive) != 0) return {};
    return String(file.absolutePath() + u'/' + ObjNames::key(ObjNames::Scans).toQString());
}

} // namespace Zyv4m8p0i23502t0
