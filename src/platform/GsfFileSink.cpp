#include "platform/GsfFileSink.h"

#include <fcntl.h>
#include <gsf/gsf-output-impl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestro {

namespace {

// The sink's state: the bytes waiting in the buffer go to the file at BufferStart.
struct TFileSink {
    GsfOutput Output;  // first: the object is the library's output
    int Fd;
    int Error;              // the reason (errno) of the first failure; 0 while every byte went through
    gsf_off_t BufferStart;  // where the buffer's first byte goes in the file
    guint8* Buffer;
    size_t Used;
};
struct TFileSinkClass {
    GsfOutputClass OutputClass;
};
constexpr size_t FileSinkBufferBytes = size_t{256} * 1024;
GObjectClass* FileSinkParentClass = nullptr;

TFileSink* AsFileSink(GsfOutput* output) { return reinterpret_cast<TFileSink*>(output); }

// Writes count bytes at position; false, the reason kept, when the system refuses any of them.
bool FileSinkWriteAt(TFileSink* sink, const guint8* data, size_t count, gsf_off_t position) {
    while (count > 0) {
        const ssize_t n = ::pwrite(sink->Fd, data, count, position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->Error = n < 0 && errno != 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
        position += n;
    }
    return true;
}

// The buffer to the file, unless a write failed before.
void FlushFileSink(TFileSink* sink) {
    if (sink->Used > 0 && !sink->Error) FileSinkWriteAt(sink, sink->Buffer, sink->Used, sink->BufferStart);
    sink->BufferStart += static_cast<gsf_off_t>(sink->Used);
    sink->Used = 0;
}

gboolean FileSinkWrite(GsfOutput* output, size_t count, const guint8* data) {
    TFileSink* sink = AsFileSink(output);
    if (sink->Used + count > FileSinkBufferBytes) FlushFileSink(sink);
    // The buffer comes from the C library, not GLib: the leak checker takes a block GLib
    // allocated for GLib's own, and would not report a leak of this one; and without memory
    // for it the pieces go straight to the file, where GLib would end the process.
    if (!sink->Buffer && !sink->Error && count < FileSinkBufferBytes)
        sink->Buffer = static_cast<guint8*>(std::malloc(FileSinkBufferBytes));
    // A large piece, or any without a buffer, goes straight to the file.
    if (sink->Error || count >= FileSinkBufferBytes || !sink->Buffer) {
        if (!sink->Error) FileSinkWriteAt(sink, data, count, sink->BufferStart);
        sink->BufferStart += static_cast<gsf_off_t>(count);
        return TRUE;
    }
    std::memcpy(sink->Buffer + sink->Used, data, count);
    sink->Used += count;
    return TRUE;
}

gboolean FileSinkSeek(GsfOutput* output, gsf_off_t offset, GSeekType whence) {
    TFileSink* sink = AsFileSink(output);
    FlushFileSink(sink);
    switch (whence) {
        case G_SEEK_SET:
            sink->BufferStart = offset;
            break;
        case G_SEEK_CUR:
            sink->BufferStart = output->cur_offset + offset;
            break;
        case G_SEEK_END:
            sink->BufferStart = output->cur_size + offset;
            break;
        default:
            return gsf_output_set_error(output, 0, "unknown seek origin");
    }
    return TRUE;
}

gboolean FileSinkClose(GsfOutput* output) {
    TFileSink* sink = AsFileSink(output);
    FlushFileSink(sink);
    std::free(sink->Buffer);
    sink->Buffer = nullptr;
    // Linux lets go of the descriptor whatever close reports: it is not closed again.
    if (sink->Fd >= 0 && ::close(sink->Fd) != 0 && !sink->Error) sink->Error = errno;
    sink->Fd = -1;
    if (!sink->Error) return TRUE;
    return gsf_output_set_error(output, sink->Error, "%s", std::strerror(sink->Error));
}

void FileSinkFinalize(GObject* object) {
    TFileSink* sink = reinterpret_cast<TFileSink*>(object);
    if (sink->Fd >= 0) ::close(sink->Fd);
    std::free(sink->Buffer);
    FileSinkParentClass->finalize(object);
}

void FileSinkClassInit(gpointer klass, gpointer) {
    FileSinkParentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    static_cast<GObjectClass*>(klass)->finalize = FileSinkFinalize;
    auto* outputClass = static_cast<GsfOutputClass*>(klass);
    outputClass->Write = FileSinkWrite;
    outputClass->Seek = FileSinkSeek;
    outputClass->Close = FileSinkClose;
}

void FileSinkInit(GTypeInstance* instance, gpointer) {
    TFileSink* sink = reinterpret_cast<TFileSink*>(instance);
    sink->Fd = -1;
    sink->Error = 0;
    sink->BufferStart = 0;
    sink->Buffer = nullptr;
    sink->Used = 0;
}

GType FileSinkType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(TFileSinkClass);
        info.class_init = FileSinkClassInit;
        info.instance_size = sizeof(TFileSink);
        info.instance_init = FileSinkInit;
        return g_type_register_static(GSF_OUTPUT_TYPE, "KestroFileSink", &info, static_cast<GTypeFlags>(0));
    }();
    return type;
}

}  // namespace

GsfOutput* OpenFileSink(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto* sink = static_cast<GsfOutput*>(g_object_new(FileSinkType(), nullptr));
    AsFileSink(sink)->Fd = fd;
    gsf_output_set_name(sink, path.c_str());
    return sink;
}

std::string FileSinkFailure(GsfOutput* sink) {
    const int error = sink ? AsFileSink(sink)->Error : 0;
    return error ? std::strerror(error) : "";
}

}  // namespace kestro
