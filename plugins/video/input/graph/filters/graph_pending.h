// Stand-in for the graph layer's result codes until the layer lands.
#pragma once
#include <cstdint>
using HRESULT = int32_t;
// Failure codes are written with the top bit set, so as signed 32-bit values they are negative,
// while S_OK, S_FALSE and VFW_S_NO_MORE_ITEMS are zero or above. S_FALSE and VFW_S_NO_MORE_ITEMS
// therefore differ from S_OK without counting as failures.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003u);
inline constexpr HRESULT E_ABORT = int32_t(0x80004004u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT VFW_E_NOT_FOUND = int32_t(0x80040216u);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = int32_t(0x00040103);
