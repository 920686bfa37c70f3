#include "platform/CompoundFile.h"
#include "platform/GsfFileSink.h"
#include "platform/InputFile.h"
#include "platform/ThreadOwned.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace kestro {

namespace {

// The library's last complaint in this thread, which the error that follows it names.
thread_local TThreadOwned<std::string> LastComplaint;

// A complaint that finds no memory is dropped: nothing may be raised through the library.
void KeepGsfMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    try {
        LastComplaint.Get() = message ? message : "";
    } catch (const std::bad_alloc&) {
        if (std::string* complaint = LastComplaint.IfMade()) complaint->clear();
    }
}

void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file makes libgsf complain (some complaints come without a
        // domain) before it fails: the complaint goes into the error of ours
        // that reports the failure, never to standard error.
        auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, KeepGsfMessage, nullptr);
    });
}

// The error's text (or fallback), with the library's complaint since the last error.
std::string TakeError(GError* err, const char* fallback) {
    std::string text = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    std::string& complaint = LastComplaint.Get();
    if (!complaint.empty() && text.find(complaint) == std::string::npos) text += " (" + complaint + ")";
    complaint.clear();
    return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsValidCompoundName(const std::string& name) {
    if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return false;
    if (g_utf8_strlen(name.data(), static_cast<gssize>(name.size())) > 31) return false;
    return name.find_first_of("/\\:!") == std::string::npos;
}

bool SameCompoundName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

TCompoundNode* TCompoundNode::Find(const std::string& name) const {
    for (const auto& child : Children)
        if (SameCompoundName(child->Name, name)) return child.get();
    return nullptr;
}

namespace {

// Walks node's held bytes from position on, up to count of them, in order: at(piece,
// offset, n) for each run of n bytes that lie together in memory, offset counting from
// position. Returns how many bytes it walked.
template <typename TNode, typename TAt>
size_t WalkHeld(TNode& node, size_t position, size_t count, TAt at) {
    size_t done = 0;
    const auto piece = [&](auto* bytes, size_t size) {
        if (done == count) return;
        if (position >= size) {
            position -= size;
            return;
        }
        const size_t n = std::min(count - done, size - position);
        at(bytes + position, done, n);
        done += n;
        position = 0;
    };
    piece(node.Bytes.data(), node.Bytes.size());
    for (const TCompoundNode::THeldBlock& block : node.Blocks) piece(block.Data(), block.Used);
    return done;
}

}  // namespace

size_t TCompoundNode::HeldSize() const {
    size_t size = Bytes.size();
    for (const THeldBlock& block : Blocks) size += block.Used;
    return size;
}

void TCompoundNode::Hold(const void* data, size_t count) {
    const char* from = static_cast<const char*>(data);
    if (Blocks.empty() && Bytes.size() + count <= FirstBytes) {
        Bytes.append(from, count);
        return;
    }
    while (count > 0) {
        if (Blocks.empty() || Blocks.back().Used == BlockBytes) Blocks.push_back({NewLargeBlock(BlockBytes), 0});
        THeldBlock& block = Blocks.back();
        const size_t n = std::min(count, BlockBytes - block.Used);
        std::memcpy(block.Data() + block.Used, from, n);
        block.Used += n;
        from += n;
        count -= n;
    }
}

size_t TCompoundNode::ReadHeld(size_t position, void* buffer, size_t count) const {
    char* to = static_cast<char*>(buffer);
    return WalkHeld(*this, position, count,
                    [to](const char* piece, size_t offset, size_t n) { std::memcpy(to + offset, piece, n); });
}

void TCompoundNode::OverwriteHeld(size_t position, const void* data, size_t count) {
    const char* from = static_cast<const char*>(data);
    WalkHeld(*this, position, count,
             [from](char* piece, size_t offset, size_t n) { std::memcpy(piece, from + offset, n); });
}

std::string TCompoundNode::HeldBytes() const {
    std::string all;
    all.reserve(HeldSize());
    all += Bytes;
    for (const THeldBlock& block : Blocks) all.append(block.Data(), block.Used);
    return all;
}

void TCompoundNode::DropHeld() {
    std::string().swap(Bytes);
    std::vector<THeldBlock>().swap(Blocks);
}

namespace {

// Writes the bytes node holds to out, piece by piece; false when the sink refuses them.
bool WriteHeld(GsfOutput* out, const TCompoundNode& node) {
    bool ok = true;
    const auto write = [&](const char* bytes, size_t size) {
        if (ok && size > 0) ok = gsf_output_write(out, size, reinterpret_cast<const guint8*>(bytes));
    };
    write(node.Bytes.data(), node.Bytes.size());
    for (const TCompoundNode::THeldBlock& block : node.Blocks) write(block.Data(), block.Used);
    return ok;
}

// Writes node's children into the open folder out; false with the reason on failure.
bool WriteChildren(GsfOutfile* out, const TCompoundNode& node, std::string& error) {
    for (const auto& child : node.Children) {
        GsfOutput* sub = gsf_outfile_new_child(out, child->Name.c_str(), child->IsFolder);
        if (!sub) {
            error = "cannot create the element " + child->Name;
            return false;
        }
        bool ok = true;
        if (child->IsFolder) {
            ok = WriteChildren(GSF_OUTFILE(sub), *child, error);
        } else {
            ok = WriteHeld(sub, *child);
            if (!ok) error = "cannot write the stream " + child->Name;
        }
        if (!gsf_output_close(sub) && ok) {
            const GError* e = gsf_output_error(sub);
            error = "cannot close " + child->Name + (e && e->message ? std::string(": ") + e->message : "");
            ok = false;
        }
        g_object_unref(sub);
        if (!ok) return false;
    }
    return true;
}

// The sink over the file path and the compound file over it; false with the error, naming
// shown, on failure (the sink, when it was made, is the caller's to let go).
bool OpenOutput(const std::string& path, const std::string& shown, GsfOutput*& sink, GsfOutfile*& ole,
                std::string& error) {
    InitGsf();
    // The library writes the file that is opened for it: given a name, it would write a
    // hidden working file of its own beside it (".gsf-save-*") and rename that at the
    // end, which a process killed outright leaves behind. The caller's file is already
    // a temporary that is put in place only when complete.
    sink = OpenFileSink(path);
    if (!sink) {
        error = "Cannot create " + shown + ": " + std::strerror(errno);
        return false;
    }
    ole = gsf_outfile_msole_new(sink);
    if (!ole) {
        const std::string failure = FileSinkFailure(sink);
        error = "Cannot write " + shown + ": " + (failure.empty() ? "cannot start the compound file" : failure);
    }
    return ole != nullptr;
}

// Closes the compound file and its sink; false with the reason when either fails or a byte
// did not reach the file.
bool CloseOutput(GsfOutput* sink, GsfOutfile* ole, bool ok, std::string& error) {
    if (ole) {
        if (!gsf_output_close(GSF_OUTPUT(ole)) && ok) {
            ok = false;
            error = "cannot finish the compound file";
        }
        g_object_unref(ole);
    }
    if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
    const std::string failure = FileSinkFailure(sink);
    g_object_unref(sink);
    if (!failure.empty()) error = failure;  // the system's reason comes first
    return ok && failure.empty();
}

}  // namespace

void WriteCompoundFile(const std::string& path, const TCompoundNode& root) {
    GsfOutput* sink = nullptr;
    GsfOutfile* ole = nullptr;
    std::string error;
    if (!OpenOutput(path, path, sink, ole, error)) {
        if (sink) g_object_unref(sink);
        throw ECompoundFileError(error);
    }
    const bool ok = WriteChildren(ole, root, error);
    if (!CloseOutput(sink, ole, ok, error)) throw ECompoundFileError("Cannot write " + path + ": " + error);
}

// ---------------------------------------------------------------------------
// TCompoundFileWriter

TCompoundFileWriter::TCompoundFileWriter(const std::string& path, size_t directBytes, const std::string& target)
    : FPath(target.empty() ? path : target), FDirectBytes(directBytes) {
    FRoot.IsFolder = true;
    std::string error;
    if (!OpenOutput(path, FPath, FSink, FOle, error)) {
        if (FSink) g_object_unref(FSink);
        throw ECompoundFileError(error);
    }
    FFrames.push_back({&FRoot, 0, FOle});
}

TCompoundFileWriter::~TCompoundFileWriter() {
    if (FFinished) return;
    // Abandoned: what was made is let go unfinished. The sink is closed all the same, so
    // that the file is closed; the caller removes it.
    if (FCurrentOut) g_object_unref(FCurrentOut);
    for (size_t i = FFrames.size(); i-- > 1;) g_object_unref(FFrames[i].Out);
    if (FOle) g_object_unref(FOle);
    if (FSink) {
        if (!gsf_output_is_closed(FSink)) gsf_output_close(FSink);
        g_object_unref(FSink);
    }
}

void TCompoundFileWriter::Fail(const std::string& reason) {
    // A byte the system refused is the reason, whatever the library made of it.
    const std::string failure = FileSinkFailure(FSink);
    if (FError.empty()) FError = failure.empty() ? reason : failure;
    throw ECompoundFileError("Cannot write " + FPath + ": " + FError);
}

void TCompoundFileWriter::WriteOut(GsfOutput* out, const std::string& what, const void* data, size_t count) {
    // The sink takes every byte it is given; one the system refused ends the writing here.
    if ((count && !gsf_output_write(out, count, static_cast<const guint8*>(data))) || !FileSinkFailure(FSink).empty())
        Fail("cannot write the stream " + what);
}

void TCompoundFileWriter::WriteHeldOut(const TCompoundNode& stream) {
    if (!WriteHeld(FCurrentOut, stream) || !FileSinkFailure(FSink).empty())
        Fail("cannot write the stream " + stream.Name);
}

TCompoundNode& TCompoundFileWriter::AddFolder(TCompoundNode& folder, const std::string& name) {
    if (!FError.empty() || FFinished) Fail(FError.empty() ? "the file is finished" : FError);
    auto child = std::make_unique<TCompoundNode>();
    child->Name = name;
    child->IsFolder = true;
    TCompoundNode& added = *folder.Children.emplace_back(std::move(child));
    Advance(false);
    return added;
}

TCompoundNode& TCompoundFileWriter::AddStream(TCompoundNode& folder, const std::string& name) {
    if (!FError.empty() || FFinished) Fail(FError.empty() ? "the file is finished" : FError);
    auto child = std::make_unique<TCompoundNode>();
    child->Name = name;
    TCompoundNode& added = *folder.Children.emplace_back(std::move(child));
    Advance(false);
    return added;
}

void TCompoundFileWriter::Append(TCompoundNode& stream, const void* data, size_t count) {
    if (!FError.empty() || FFinished || stream.Released)
        Fail(FError.empty() ? "the stream " + stream.Name + " is complete" : FError);
    stream.Size += static_cast<int64_t>(count);
    if (&stream == FCurrent && !stream.InFile && stream.HeldSize() + count > FDirectBytes) {
        // The first open stream outgrows memory: what it holds, then the rest, go to the file.
        WriteHeldOut(stream);
        stream.DropHeld();
        stream.InFile = true;
    }
    if (stream.InFile)
        WriteOut(FCurrentOut, stream.Name, data, count);
    else
        stream.Hold(data, count);
}

void TCompoundFileWriter::Release(TCompoundNode& stream) {
    if (stream.Released) return;
    stream.Released = true;
    if (!FError.empty() || FFinished) return;
    if (&stream == FCurrent) Advance(false);
}

// Writes the current stream's bytes and closes it in the file. A stream that stayed in
// memory keeps its bytes, to be read back while the file is built.
void TCompoundFileWriter::CloseCurrent() {
    TCompoundNode& stream = *FCurrent;
    if (!stream.InFile) WriteHeldOut(stream);
    GsfOutput* out = FCurrentOut;
    FCurrent = nullptr;
    FCurrentOut = nullptr;
    const bool closed = gsf_output_close(out);
    g_object_unref(out);
    if (!closed || !FileSinkFailure(FSink).empty()) Fail("cannot close " + stream.Name);
    if (stream.HeldSize() > FDirectBytes) stream.DropHeld();
}

// Puts into the file every element that can go now, in order: released streams whole;
// the first open stream is opened in the file and stays current. A folder's end is
// reached only when finishing, since elements may still be added to it.
void TCompoundFileWriter::Advance(bool finishing) {
    while (!FFrames.empty()) {
        if (FCurrent) {
            if (!FCurrent->Released) return;
            CloseCurrent();
        }
        TFrame& frame = FFrames.back();
        if (frame.Next == frame.Folder->Children.size()) {
            if (!finishing || FFrames.size() == 1) return;
            GsfOutfile* out = frame.Out;
            const std::string name = frame.Folder->Name;
            FFrames.pop_back();
            const bool closed = gsf_output_close(GSF_OUTPUT(out));
            g_object_unref(out);
            if (!closed) Fail("cannot close " + name);
            continue;
        }
        TCompoundNode& child = *frame.Folder->Children[frame.Next++];
        GsfOutput* sub = gsf_outfile_new_child(frame.Out, child.Name.c_str(), child.IsFolder);
        if (!sub) Fail("cannot create the element " + child.Name);
        if (child.IsFolder) {
            FFrames.push_back({&child, 0, GSF_OUTFILE(sub)});
            continue;
        }
        FCurrent = &child;
        FCurrentOut = sub;
    }
}

void TCompoundFileWriter::Finish() {
    if (FFinished) return;
    if (!FError.empty()) Fail(FError);
    std::function<void(TCompoundNode&)> releaseAll = [&](TCompoundNode& node) {
        for (auto& child : node.Children) {
            child->Released = true;
            releaseAll(*child);
        }
    };
    releaseAll(FRoot);
    Advance(true);
    FFrames.clear();
    FFinished = true;
    std::string error;
    GsfOutfile* ole = FOle;
    FOle = nullptr;
    if (!CloseOutput(FSink, ole, true, error)) {
        FSink = nullptr;
        throw ECompoundFileError("Cannot write " + FPath + ": " + error);
    }
    FSink = nullptr;
}

TCompoundFolderReader::TCompoundFolderReader(GsfInfile* infile, std::shared_ptr<TCompoundFolderReader> parent)
    : FInfile(infile), FParent(std::move(parent)) {}

TCompoundFolderReader::~TCompoundFolderReader() { g_object_unref(FInfile); }

std::shared_ptr<TCompoundFolderReader> TCompoundFolderReader::OpenFile(const std::string& path) {
    InitGsf();
    LastComplaint.Get().clear();
    GError* err = nullptr;
    std::string reason;
    std::FILE* file = OpenRegularFile(path, reason);
    if (!file) throw ECompoundFileError("Cannot open " + path + ": " + reason);
    GsfInput* input = gsf_input_stdio_new_FILE(path.c_str(), file, FALSE);  // the input closes the file
    if (!input) {
        std::fclose(file);
        throw ECompoundFileError("Cannot open " + path + ": unknown error");
    }
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!ole)
        throw ECompoundFileError(path + " is damaged or not a compound file (" + TakeError(err, "unknown format") +
                                 ").");
    return std::shared_ptr<TCompoundFolderReader>(new TCompoundFolderReader(ole, nullptr));
}

std::vector<std::string> TCompoundFolderReader::ChildNames() const {
    std::vector<std::string> names;
    int n = gsf_infile_num_children(FInfile);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(FInfile, i);
        names.emplace_back(name ? name : "");
    }
    return names;
}

int TCompoundFolderReader::ChildIndex(const std::string& name) const {
    int n = gsf_infile_num_children(FInfile);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(FInfile, i);
        if (child && SameCompoundName(child, name)) return i;
    }
    return -1;
}

namespace {
// A stream element reports -1 children; a folder 0 or more.
bool IsFolderInput(GsfInput* input) { return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0; }
}  // namespace

std::shared_ptr<TCompoundFolderReader> TCompoundFolderReader::OpenFolder(const std::string& name) {
    int index = ChildIndex(name);
    if (index < 0) return nullptr;
    GsfInput* child = gsf_infile_child_by_index(FInfile, index);
    if (!child) return nullptr;
    if (!IsFolderInput(child)) {
        g_object_unref(child);
        return nullptr;
    }
    return std::shared_ptr<TCompoundFolderReader>(new TCompoundFolderReader(GSF_INFILE(child), shared_from_this()));
}

std::unique_ptr<TCompoundStreamReader> TCompoundFolderReader::OpenStream(const std::string& name) {
    int index = ChildIndex(name);
    if (index < 0) return nullptr;
    GsfInput* child = gsf_infile_child_by_index(FInfile, index);
    if (!child) return nullptr;
    if (IsFolderInput(child)) {
        g_object_unref(child);
        return nullptr;
    }
    gsf_input_seek(child, 0, G_SEEK_SET);
    return std::unique_ptr<TCompoundStreamReader>(new TCompoundStreamReader(child, shared_from_this()));
}

TCompoundStreamReader::TCompoundStreamReader(GsfInput* input, std::shared_ptr<TCompoundFolderReader> folder)
    : FInput(input), FFolder(std::move(folder)) {}

TCompoundStreamReader::~TCompoundStreamReader() { g_object_unref(FInput); }

int64_t TCompoundStreamReader::Size() const { return gsf_input_size(FInput); }
int64_t TCompoundStreamReader::Position() const { return gsf_input_tell(FInput); }

bool TCompoundStreamReader::Seek(int64_t position) {
    if (position < 0 || position > Size()) return false;
    return !gsf_input_seek(FInput, position, G_SEEK_SET);  // FALSE means success
}

size_t TCompoundStreamReader::Read(void* buffer, size_t count) {
    int64_t left = Size() - Position();
    if (left <= 0 || count == 0) return 0;
    size_t n = std::min<size_t>(count, static_cast<size_t>(left));
    if (!gsf_input_read(FInput, n, static_cast<guint8*>(buffer)))
        throw ECompoundFileError("The compound file cannot deliver " + std::to_string(n) + " bytes of the stream " +
                                 (gsf_input_name(FInput) ? gsf_input_name(FInput) : "") + " at byte " +
                                 std::to_string(Position()) + TakeError(nullptr, ""));
    return n;
}

}  // namespace kestro
