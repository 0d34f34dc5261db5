// --threading: runs the whole upstream chain on a worker thread and hands its
// frames to the reader through a pipe, so decoding and encoding overlap. The
// pipe holds 16384 frames where the system allows; a full pipe blocks the
// worker, an empty one the reader.
//
// An error of the upstream ends the worker; the reader gets every frame
// written before it and then the error itself, never a silent end.
#pragma once

#include "encoders/filters/filter_base.h"

#include <exception>
#include <memory>
#include <thread>

class PipedReader : public FilterBase {
public:
    // Creates the pipe; start() starts the worker.
    explicit PipedReader(std::shared_ptr<ISource> upstream);
    // Closes the reading end (the worker's next write fails) and joins.
    ~PipedReader() override;
    PipedReader(const PipedReader&) = delete;
    PipedReader& operator=(const PipedReader&) = delete;

    void start();
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;

private:
    void fill();
    void closeReadEnd();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::thread m_worker;
    std::exception_ptr m_error; // written by the worker before it closes its end
    uint64_t m_position = 0;
};
