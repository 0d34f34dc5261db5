// Matrix files and settings folders.
#include "encoders/filters/matrix_file.h"

#include "encoders/frontend/platform.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

// Turns matrix text into rows of complex weights, taking the file from a given path or from the
// first settings folder that has it. Both loaders hand over a shared pointer that closes with
// fclose, so the file is closed whether parsing returns or throws. Rows of unequal length and an
// empty matrix pass here; the MatrixMixer constructor rejects them.
Matrix readMatrix(std::shared_ptr<FILE> stream) {
    FILE* fp = stream.get();
    Matrix matrix;
    std::vector<std::complex<float>> row;
    for (int c; (c = std::getc(fp)) != EOF;) {
        if (c == '\r') continue; // text mode: CR LF is one line end
        if (c == '\n') {
            if (!row.empty()) matrix.push_back(std::move(row));
            // A moved-from vector has no guaranteed content, so it is cleared before the next row.
            row.clear();
            continue;
        }
        if (std::isspace(c)) continue;
        if (!std::isdigit(c) && c != '-') throw std::runtime_error("invalid char in matrix preset file");
        // The first character goes back so that fscanf sees the whole number. A lone minus passes
        // the check above but fails here.
        std::ungetc(c, fp);
        double value;
        if (std::fscanf(fp, "%lf", &value) != 1) throw std::runtime_error("invalid matrix preset file");
        const float v = static_cast<float>(value);
        switch (c = std::getc(fp)) {
        case 'i':
        case 'I':
        case 'j':
        case 'J':
            row.emplace_back(0.0f, v);
            break;
        case 'k':
        case 'K':
            row.emplace_back(0.0f, -v);
            break;
        default:
            // A suffix must touch its number: in "1 j" the blank goes back, 1 is stored as real,
            // and the j is then rejected.
            if (c != EOF) std::ungetc(c, fp);
            row.emplace_back(v, 0.0f);
        }
    }
    if (!row.empty()) matrix.push_back(std::move(row));
    return matrix;
}

Matrix loadMatrixFile(const std::string& path) {
    return readMatrix(std::shared_ptr<FILE>(platform::openFile(path, "r"), std::fclose));
}

Matrix loadMatrixPreset(const std::string& name) {
    return readMatrix(openConfigFile("matrix/" + name + ".txt"));
}

std::vector<std::string> configFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    if (home) folders.push_back(std::string(home) + "/.vaxe");
    // An empty XDG_CONFIG_HOME counts as unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folders.push_back(std::string(config) + "/vaxe");
    else if (home)
        folders.push_back(std::string(home) + "/.config/vaxe");
    const std::string program = platform::moduleFileName();
    const size_t slash = program.rfind('/');
    folders.push_back(slash == std::string::npos ? std::string(".") : program.substr(0, slash));
    return folders;
}

std::shared_ptr<FILE> openConfigFile(const std::string& relativePath,
                                     const std::vector<std::string>& folders) {
    for (size_t i = 0; i < folders.size(); ++i) {
        try {
            return std::shared_ptr<FILE>(platform::openFile(folders[i] + "/" + relativePath, "r"),
                                         std::fclose);
        } catch (const std::runtime_error&) {
            if (i + 1 == folders.size()) throw;
        }
    }
    // Reached only for an empty folder list; otherwise the loop returns or rethrows the last
    // failure.
    throw std::runtime_error(relativePath + ": no settings folder");
}
