// A frame buffer between a decode call and the caller's read: decoded elements
// are appended at the write index and consumed from the read index. Indices
// count elements; unit is the number of elements per frame, set by the owner.
// Invariant: read index <= write index <= storage size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

template <typename T> class FIFO {
public:
    FIFO() : m_storage(256) {}

    void set_unit(size_t unit) { m_unit = unit; }
    size_t unit() const { return m_unit; }

    // Whole frames ready to be read.
    size_t count() const { return (m_write - m_read) / m_unit; }

    // Makes room for n more frames after the write position. Consumed elements
    // are dropped first so that a buffer used as a queue does not grow without
    // bound.
    void reserve(size_t n) {
        if (m_read == m_write) {
            m_read = m_write = 0;
        } else if (m_read > 0) {
            std::memmove(m_storage.data(), m_storage.data() + m_read, (m_write - m_read) * sizeof(T));
            m_write -= m_read;
            m_read = 0;
        }
        if (m_storage.size() < m_write + n * m_unit) m_storage.resize(m_write + n * m_unit);
    }

    T* write_ptr() { return m_storage.data() + m_write; }
    void commit(size_t n) { m_write += n * m_unit; }

    T* read_ptr() { return m_storage.data() + m_read; }
    const T* read_ptr() const { return m_storage.data() + m_read; }
    // Returns the number of elements consumed.
    size_t consume(size_t n) {
        m_read += n * m_unit;
        return n * m_unit;
    }

    void clear() { m_read = m_write = 0; }

    size_t storage_size() const { return m_storage.size(); }
    size_t read_index() const { return m_read; }
    size_t write_index() const { return m_write; }

private:
    std::vector<T> m_storage;
    size_t m_unit = 1;
    size_t m_read = 0;
    size_t m_write = 0;
};
