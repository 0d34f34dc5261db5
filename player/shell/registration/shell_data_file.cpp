// Building, reading and exporting the shell data file.
#include "player/shell/registration/shell_data_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "platform/shared/system_error.h"
#include "platform/system/file_replace.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

namespace {

// {118EB916-DA77-46CD-846A-FB11B5353D90} in memory order.
constexpr std::array<unsigned char, 16> signature = {0x16, 0xB9, 0x8E, 0x11, 0x77, 0xDA, 0xCD, 0x46,
                                                     0x84, 0x6A, 0xFB, 0x11, 0xB5, 0x35, 0x3D, 0x90};

void put16(std::string& out, std::size_t value) {
    if (value > 0xFFFF) throw zcl::exception_overflow();
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put_string(std::string& out, const std::string& text) {
    put16(out, text.size());
    out += text;
}

void put_types(std::string& out, const std::map<std::string, shell_file_type, registry_name_less>& types) {
    put16(out, types.size());
    for (const auto& [key, type] : types) {
        put_string(out, type.key);
        put16(out, type.verbs.size());
        for (const auto& [name, verb] : type.verbs) {
            put_string(out, verb.name);
            put_string(out, verb.menu_text);
            put_string(out, verb.switch_);
            put16(out, verb.delegated ? 1 : 0);
        }
        put_string(out, type.default_verb);
        put_string(out, type.icon_path);
        put_string(out, type.description);
    }
}

class reader {
public:
    explicit reader(const std::string& bytes) : m_bytes(bytes) {}
    std::size_t u16() {
        need(2);
        const auto lo = static_cast<unsigned char>(m_bytes[m_pos]),
                   hi = static_cast<unsigned char>(m_bytes[m_pos + 1]);
        m_pos += 2;
        return lo | (hi << 8);
    }
    std::string text() {
        const std::size_t size = u16();
        need(size);
        std::string out = m_bytes.substr(m_pos, size);
        m_pos += size;
        return out;
    }
    void skip_signature() {
        need(signature.size());
        if (std::memcmp(m_bytes.data(), signature.data(), signature.size()) != 0)
            throw tamberlyne_io::exception_io_data("Not a shell data file");
        m_pos = signature.size();
    }
    bool at_end() const { return m_pos == m_bytes.size(); }

private:
    void need(std::size_t count) const {
        if (m_bytes.size() - m_pos < count)
            throw tamberlyne_io::exception_io_data("Shell data file ends early");
    }
    const std::string& m_bytes;
    std::size_t m_pos = 0;
};

void read_types(reader& in, std::map<std::string, shell_file_type, registry_name_less>& out) {
    for (std::size_t count = in.u16(); count > 0; --count) {
        shell_file_type type;
        type.key = in.text();
        for (std::size_t verbs = in.u16(); verbs > 0; --verbs) {
            shell_verb verb;
            verb.name = in.text();
            verb.menu_text = in.text();
            verb.switch_ = in.text();
            verb.delegated = in.u16() != 0;
            type.verbs[verb.name] = verb;
        }
        type.default_verb = in.text();
        type.icon_path = in.text();
        type.description = in.text();
        out[type.key] = std::move(type);
    }
}

std::string native_path_of(const char* location) {
    zcl::stringLite native;
    if (tamberlyne_io::filesystem::g_get_native_path(location, native)) return native.c_str();
    std::string path = location;
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    return path;
}

} // namespace

std::string shell_data_file_build(const shell_registration_data& data) {
    std::string out(reinterpret_cast<const char*>(signature.data()), signature.size());
    put_string(out, data.program_path);
    put_types(out, data.file_types);
    put_types(out, data.protocols);
    return out;
}

shell_registration_data shell_data_file_parse(const std::string& bytes) {
    reader in(bytes);
    in.skip_signature();
    shell_registration_data data;
    data.program_path = in.text();
    read_types(in, data.file_types);
    read_types(in, data.protocols);
    if (!in.at_end()) throw tamberlyne_io::exception_io_data("Shell data file has trailing bytes");
    return data;
}

void export_shell_data(const char* path) {
    const std::string target = native_path_of(path);
    try {
        const std::string bytes = shell_data_file_build(shell_registration_data::build());
        // The usual mode of a new file of the user.
        const mode_t mask = platform::creation_mask();
        if (int error = platform::replace_file_contents(target, bytes, 0666 & ~mask))
            throw exception_win32(uWin32ErrorFromErrno(error));
    } catch (const std::exception& e) {
        console_broadcast(("Unable to export the shell data to " + target + ": " + e.what()).c_str());
    }
}
