// A growable FIFO of samples in one vector with a read and a write position.
// Before new data are appended the unread part moves to the front, so the
// vector only grows to the largest amount ever buffered and is reused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

template <typename T> class SampleFifo {
public:
    explicit SampleFifo(size_t stride = 1, size_t initialValues = 256)
        : m_data(initialValues), m_stride(stride) {}

    // Unread items (values / stride).
    size_t count() const { return (m_write - m_read) / m_stride; }
    T* readPointer() { return m_data.data() + m_read; }
    const T* readPointer() const { return m_data.data() + m_read; }
    void consume(size_t items) {
        m_read += items * m_stride;
        if (m_read == m_write) m_read = m_write = 0;
    }
    // Room for items more at the write position; commit what was written.
    T* prepare(size_t items) {
        if (m_read > 0) {
            std::copy(m_data.begin() + static_cast<std::ptrdiff_t>(m_read),
                      m_data.begin() + static_cast<std::ptrdiff_t>(m_write), m_data.begin());
            m_write -= m_read;
            m_read = 0;
        }
        if (m_data.size() < m_write + items * m_stride) m_data.resize(m_write + items * m_stride);
        return m_data.data() + m_write;
    }
    void commit(size_t items) { m_write += items * m_stride; }
    void appendZeros(size_t items) {
        std::fill_n(prepare(items), items * m_stride, T());
        commit(items);
    }
    T front() const { return m_data[m_read]; }
    void push(T value) {
        *prepare(1) = value;
        commit(1);
    }
    T pop() {
        T value = m_data[m_read];
        consume(1);
        return value;
    }

private:
    std::vector<T> m_data;
    size_t m_stride;
    size_t m_read = 0;
    size_t m_write = 0;
};
