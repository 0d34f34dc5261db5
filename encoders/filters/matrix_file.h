// Matrix files of the matrix mixer and the settings folders presets are
// looked up in.
//
// Text format: one row per line (one output channel), one number per input
// channel, separated by blanks; a number followed by i, I, j or J is
// imaginary (the input is shifted by 90 degrees), one followed by k or K is
// imaginary and negated. Blank lines are ignored.
#pragma once

#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using Matrix = std::vector<std::vector<std::complex<float>>>;

// Reads the matrix and closes the stream. Throws "invalid char in matrix
// preset file" for a character that cannot start a number and "invalid
// matrix preset file" for a number that does not read.
Matrix readMatrix(std::shared_ptr<FILE> stream);
// --matrix-file: the file at path. Open failures name the path.
Matrix loadMatrixFile(const std::string& path);
// --matrix-preset: "matrix/<name>.txt" in the settings folders.
Matrix loadMatrixPreset(const std::string& name);

// The settings folders in search order: $HOME/.vaxe when HOME is set,
// $XDG_CONFIG_HOME/vaxe (else $HOME/.config/vaxe) when either is set, and the
// folder of the running program.
std::vector<std::string> configFolders();
// Opens folder/relativePath for reading in the first folder where it opens;
// when none does, the last folder's error is thrown.
std::shared_ptr<FILE> openConfigFile(const std::string& relativePath,
                                     const std::vector<std::string>& folders = configFolders());
