// A stand-in for the extractor program: a python3 script written into a
// test folder of its own that records each run's argument vector
// (NUL-separated, one file per run) and answers from a fixture table keyed
// by its last argument ("*" for any other). An entry may give "stdout",
// "stdout_hex" (bytes), "stdout_big" (a JSON object whose "title" is that
// many bytes long), "stderr", "code", "sleep" (seconds, after the output)
// and "cookie" (a line appended to the file after "--cookies", the way the
// program rewrites it at exit). Each run also leaves its pid and the mode
// of its cookies file. Header only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace video_test {

inline constexpr const char* kYtdlStubScript = R"(#!/usr/bin/env python3
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
pid = os.getpid()
def put(name, data):
    tmp = os.path.join(here, '.' + name)
    with open(tmp, 'wb') as f:
        f.write(data)
    os.rename(tmp, os.path.join(here, name))
put('argv.%d' % pid, b'\0'.join(os.fsencode(a) for a in args))
with open(os.path.join(here, 'fixture.json')) as f:
    table = json.load(f)
entry = table.get(args[-1] if args else '', table.get('*', {}))
if '--cookies' in args:
    path = args[args.index('--cookies') + 1]
    put('cookie_mode.%d' % pid, oct(os.stat(path).st_mode & 0o777).encode())
    if 'cookie' in entry:
        with open(path) as f:
            text = f.read()
        with open(path, 'w') as f:
            f.write(text + entry['cookie'] + '\n')
put('pid.%d' % pid, str(pid).encode())
sys.stderr.write(entry.get('stderr', ''))
sys.stderr.flush()
if 'stdout_hex' in entry:
    sys.stdout.buffer.write(bytes.fromhex(entry['stdout_hex']))
elif 'stdout_big' in entry:
    sys.stdout.write('{"title": "' + 'a' * entry['stdout_big'] + '", "extractor": "x"}')
else:
    sys.stdout.write(entry.get('stdout', ''))
sys.stdout.flush()
time.sleep(entry.get('sleep', 0))
sys.exit(entry.get('code', 0))
)";

class YtdlStub {
public:
    explicit YtdlStub(const util::json::Object& fixture) : m_path(m_dir / "ytdl-stub") {
        std::ofstream(m_path) << kYtdlStubScript;
        ::chmod(m_path.c_str(), 0755);
        SetFixture(fixture);
    }
    void SetFixture(const util::json::Object& fixture) {
        std::ofstream(m_dir / "fixture.json") << util::json::write(fixture);
    }
    const std::string& path() const { return m_path; }
    const std::string& folder() const { return m_dir.path(); }

    // The recorded runs' files of one kind ("argv", "pid", "cookie_mode").
    std::vector<std::string> Records(const std::string& kind) const {
        std::vector<std::string> texts;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            if (entry.path().filename().string().rfind(kind + ".", 0) == 0)
                texts.push_back(read_file(entry.path().string()));
        return texts;
    }
    // Every run's argument vector.
    std::vector<std::vector<std::string>> Runs() const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& text : Records("argv")) {
            std::vector<std::string> argv;
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find('\0', start);
                if (end == std::string::npos) end = text.size();
                argv.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            runs.push_back(std::move(argv));
        }
        return runs;
    }

private:
    TestDir m_dir;
    std::string m_path;
};

} // namespace video_test
