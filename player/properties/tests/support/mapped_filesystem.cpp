#include "player/properties/tests/support/mapped_filesystem.h"

namespace imaging_test {

namespace {

using namespace tamberlyne_io;

// Forwards to the local file, counting writes and failing the chosen one.
class counting_file : public file_v2 {
public:
    counting_file(file_ptr inner, mapped_filesystem* owner) : m_inner(std::move(inner)), m_owner(owner) {}

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        return m_inner->read(buffer, bytes, abort);
    }
    void write(const void* buffer, std::size_t bytes, abort_callback& abort) override {
        const int n = ++m_owner->writes;
        if (n == m_owner->failingWrite) throw exception_io_device_full();
        m_inner->write(buffer, bytes, abort);
    }
    t_filesize get_position(abort_callback& abort) override { return m_inner->get_position(abort); }
    void resize(t_filesize size, abort_callback& abort) override { m_inner->resize(size, abort); }
    void seek(t_filesize position, abort_callback& abort) override { m_inner->seek(position, abort); }
    bool can_seek() override { return m_inner->can_seek(); }
    bool get_content_type(zcl::string_base& out) override { return m_inner->get_content_type(out); }
    void reopen(abort_callback& abort) override { m_inner->reopen(abort); }
    bool is_remote() override { return false; }
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override {
        return file::g_get_stats2(m_inner.get_ptr(), flags, abort);
    }

private:
    file_ptr m_inner;
    mapped_filesystem* m_owner;
};

} // namespace

void mapped_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    if (mode == open_mode_read) {
        ++reads;
        if (beforeRead) beforeRead(path);
    }
    local_filesystem::open(out, mapped(path).c_str(), mode, abort);
    if (mode != open_mode_read) out = new service_impl_t<counting_file>(out, this);
}

} // namespace imaging_test
