#include "platform/CompoundFile.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <mutex>

namespace kestro {

namespace {

void DropGsfMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file makes libgsf complain on standard error before it fails;
        // the failure itself reaches the caller as an error of ours.
        auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, DropGsfMessage, nullptr);
    });
}

std::string TakeError(GError* err, const char* fallback) {
    std::string text = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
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
        } else if (child->Bytes && !child->Bytes->empty()) {
            ok = gsf_output_write(sub, child->Bytes->size(), reinterpret_cast<const guint8*>(child->Bytes->data()));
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

}  // namespace

void WriteCompoundFile(const std::string& path, const TCompoundNode& root) {
    InitGsf();
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    if (!sink) throw ECompoundFileError("Cannot create " + path + ": " + TakeError(err, "unknown error"));
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    std::string error;
    bool ok = ole != nullptr;
    if (!ok) error = "cannot start the compound file";
    if (ok) ok = WriteChildren(ole, root, error);
    if (ole) {
        if (!gsf_output_close(GSF_OUTPUT(ole)) && ok) {
            ok = false;
            error = "cannot finish the compound file";
        }
        g_object_unref(ole);
    }
    if (!gsf_output_is_closed(sink)) {
        if (!gsf_output_close(sink) && ok) {
            const GError* e = gsf_output_error(sink);
            ok = false;
            error = e && e->message ? e->message : "cannot close the file";
        }
    }
    g_object_unref(sink);
    if (!ok) throw ECompoundFileError("Cannot write " + path + ": " + error);
}

TCompoundFolderReader::TCompoundFolderReader(GsfInfile* infile, std::shared_ptr<TCompoundFolderReader> parent)
    : Infile(infile), Parent(std::move(parent)) {}

TCompoundFolderReader::~TCompoundFolderReader() { g_object_unref(Infile); }

std::shared_ptr<TCompoundFolderReader> TCompoundFolderReader::OpenFile(const std::string& path) {
    InitGsf();
    GError* err = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &err);
    if (!input) throw ECompoundFileError("Cannot open " + path + ": " + TakeError(err, "unknown error"));
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!ole) throw ECompoundFileError(path + " is not a compound file: " + TakeError(err, "unknown format"));
    return std::shared_ptr<TCompoundFolderReader>(new TCompoundFolderReader(ole, nullptr));
}

std::vector<std::string> TCompoundFolderReader::ChildNames() const {
    std::vector<std::string> names;
    int n = gsf_infile_num_children(Infile);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(Infile, i);
        names.emplace_back(name ? name : "");
    }
    return names;
}

int TCompoundFolderReader::ChildIndex(const std::string& name) const {
    int n = gsf_infile_num_children(Infile);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(Infile, i);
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
    GsfInput* child = gsf_infile_child_by_index(Infile, index);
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
    GsfInput* child = gsf_infile_child_by_index(Infile, index);
    if (!child) return nullptr;
    if (IsFolderInput(child)) {
        g_object_unref(child);
        return nullptr;
    }
    gsf_input_seek(child, 0, G_SEEK_SET);
    return std::unique_ptr<TCompoundStreamReader>(new TCompoundStreamReader(child, shared_from_this()));
}

TCompoundStreamReader::TCompoundStreamReader(GsfInput* input, std::shared_ptr<TCompoundFolderReader> folder)
    : Input(input), Folder(std::move(folder)) {}

TCompoundStreamReader::~TCompoundStreamReader() { g_object_unref(Input); }

int64_t TCompoundStreamReader::Size() const { return gsf_input_size(Input); }
int64_t TCompoundStreamReader::Position() const { return gsf_input_tell(Input); }

bool TCompoundStreamReader::Seek(int64_t position) {
    if (position < 0 || position > Size()) return false;
    return !gsf_input_seek(Input, position, G_SEEK_SET);  // FALSE means success
}

size_t TCompoundStreamReader::Read(void* buffer, size_t count) {
    int64_t left = Size() - Position();
    if (left <= 0 || count == 0) return 0;
    size_t n = std::min<size_t>(count, static_cast<size_t>(left));
    if (!gsf_input_read(Input, n, static_cast<guint8*>(buffer)))
        throw ECompoundFileError("The compound file cannot deliver " + std::to_string(n) + " bytes of the stream " +
                                 (gsf_input_name(Input) ? gsf_input_name(Input) : "") + " at byte " +
                                 std::to_string(Position()));
    return n;
}

}  // namespace kestro
