// Masks the selection level builds on the fly: a constant, and the xor and
// or of two masks. Each holds references to its operands, so it lives no
// longer than they do.
#pragma once

#include "foundation/zcl/containers/bit_array.h"

class bit_array_value final : public zcl::bit_array {
public:
    explicit bit_array_value(bool v) : v(v) {}
    bool get(size_t) const override { return v; }

private:
    bool v;
};

class bit_array_xor final : public zcl::bit_array {
public:
    bit_array_xor(const zcl::bit_array& a, const zcl::bit_array& b) : a(a), b(b) {}
    bool get(size_t n) const override { return a.get(n) != b.get(n); }

private:
    const zcl::bit_array& a;
    const zcl::bit_array& b;
};

class bit_array_or final : public zcl::bit_array {
public:
    bit_array_or(const zcl::bit_array& a, const zcl::bit_array& b) : a(a), b(b) {}
    bool get(size_t n) const override { return a.get(n) || b.get(n); }

private:
    const zcl::bit_array& a;
    const zcl::bit_array& b;
};
